// The shell's navigation and page-title tables, and the routes that take the whole stage.

import { Bot, Building2, FileText, House, Images, PackageOpen, Sparkles, SquarePlay, Video, Warehouse, type LucideIcon } from 'lucide-react';
import { hasAppPermission, NIVRA_APP_PERMISSIONS, type AppUser } from '../services/appAuth';

/** The account permissions that gate a navigation entry (keys of `NIVRA_APP_PERMISSIONS`). */
export type NavigationPermission = 'showroom' | 'factoryLive' | 'knowledge';

export interface NavigationEntry {
  label: string;
  route: string;
  icon: LucideIcon;
  /** Shown only to accounts with this permission. */
  permission?: NavigationPermission;
  /** Active only on exactly this route, not below it. */
  exact?: boolean;
}

export interface NavigationGroup {
  caption: string;
  entries: readonly NavigationEntry[];
}

export const NAVIGATION_ICON_SIZE = 19;
export const NAVIGATION_ICON_STROKE = 1.65;

export const NAVIGATION_GROUPS: readonly NavigationGroup[] = [
  {
    caption: '品牌工作台',
    entries: [
      { label: '首页', route: '/', icon: House, exact: true },
      { label: '公司与品牌', route: '/company', icon: Building2 },
      { label: '产品中心', route: '/products', icon: PackageOpen },
      { label: '智慧展厅', route: '/showroom', icon: Images, permission: 'showroom' },
      { label: '品牌视频', route: '/videos', icon: SquarePlay },
      { label: '资料中心', route: '/documents', icon: FileText },
    ],
  },
  {
    caption: '智慧体验',
    entries: [
      { label: '案例视频', route: '/case-videos', icon: Video },
      { label: '工厂直播', route: '/factory-live', icon: Warehouse, permission: 'factoryLive' },
      { label: 'AI 资料问答', route: '/knowledge', icon: Bot, permission: 'knowledge' },
      { label: 'NIVRA AI 设计', route: '/ai-design', icon: Sparkles },
    ],
  },
];

/** The groups as this account sees them: entries it lacks the permission for are left out. */
export function visibleNavigationGroups(user: AppUser | null | undefined): NavigationGroup[] {
  return NAVIGATION_GROUPS.map((group) => ({
    caption: group.caption,
    entries: group.entries.filter((entry) => !entry.permission || hasAppPermission(user, NIVRA_APP_PERMISSIONS[entry.permission])),
  })).filter((group) => group.entries.length > 0);
}

export const HOME_PAGE_TITLE = '品牌数智工作台';
export const FALLBACK_PAGE_TITLE = 'NIVRA';

/** Page titles by route prefix; the first match wins, so deeper prefixes come first. */
export const PAGE_TITLES: ReadonlyArray<readonly [prefix: string, title: string]> = [
  ['/company', '公司与品牌'],
  ['/products', '产品中心'],
  ['/showroom', '智慧展厅'],
  ['/case-videos', '案例视频'],
  ['/videos', '品牌视频'],
  ['/factory-live', '工厂监控直播'],
  ['/knowledge', 'AI 资料问答'],
  ['/documents', '资料中心'],
  ['/ai-design/academy', 'AI 学习中心'],
  ['/ai-design', 'NIVRA AI 设计'],
  ['/search', '全局搜索'],
  ['/profile', '个人中心'],
  ['/browser', '品牌网站'],
  ['/', HOME_PAGE_TITLE],
];

/**
 * Whether `pathname` lies at or below the route `prefix`, on whole path segments ("/products/7"
 * is below "/products", "/productsX" is not). "/" matches only itself.
 */
export function isAtOrBelow(pathname: string, prefix: string): boolean {
  if (prefix === '/') return pathname === '/';
  return pathname === prefix || pathname.startsWith(`${prefix}/`);
}

export function pageTitleFor(pathname: string): string {
  for (const [prefix, title] of PAGE_TITLES) {
    if (isAtOrBelow(pathname, prefix)) return title;
  }
  return FALLBACK_PAGE_TITLE;
}

/** Routes whose page takes the whole stage: no top bar, no scroll restoration. */
export const IMMERSIVE_ROUTES: readonly string[] = ['/showroom', '/case-videos', '/browser'];

/** The web-portal page, which also has no sidebar. */
export const BROWSER_ROUTE = '/browser';

export function isImmersiveRoute(pathname: string): boolean {
  return IMMERSIVE_ROUTES.some((route) => isAtOrBelow(pathname, route));
}

export function isBrowserRoute(pathname: string): boolean {
  return isAtOrBelow(pathname, BROWSER_ROUTE);
}
