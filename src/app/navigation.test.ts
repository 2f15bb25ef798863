import { describe, expect, it, vi } from 'vitest';
import type { AppUser } from '../services/appAuth';
import { isBrowserRoute, isImmersiveRoute, NAVIGATION_GROUPS, pageTitleFor, visibleNavigationGroups } from './navigation';

vi.mock('../services/appAuth', () => ({
  NIVRA_APP_PERMISSIONS: {
    access: 'nivra.app.access',
    showroom: 'nivra.showroom.read',
    factoryLive: 'nivra.factory_live.view',
    knowledge: 'nivra.knowledge.use',
    speech: 'nivra.speech.use',
    pai: 'nivra.pai.use',
  },
  hasAppPermission: (user: { permissions?: string[] } | null | undefined, permission: string) =>
    !!user && (user.permissions === undefined || user.permissions.includes(permission)),
}));

function userWith(permissions?: string[]): AppUser {
  return { userId: 7, tenantId: 1, dealerId: 3, dealerName: '杭州旗舰店', permissions } as unknown as AppUser;
}

const labels = (user: AppUser | null) => visibleNavigationGroups(user).map((group) => [group.caption, group.entries.map((entry) => entry.label)]);

const ALL = [
  ['品牌工作台', ['首页', '公司与品牌', '产品中心', '智慧展厅', '品牌视频', '资料中心']],
  ['智慧体验', ['案例视频', '工厂直播', 'AI 资料问答', 'NIVRA AI 设计']],
];

describe('visibleNavigationGroups', () => {
  it.each([
    ['an account without a permissions list sees everything', userWith(undefined), ALL],
    [
      'an account with no permissions sees only the ungated entries',
      userWith([]),
      [
        ['品牌工作台', ['首页', '公司与品牌', '产品中心', '品牌视频', '资料中心']],
        ['智慧体验', ['案例视频', 'NIVRA AI 设计']],
      ],
    ],
    [
      'the knowledge permission is needed for "AI 资料问答"',
      userWith(['nivra.showroom.read', 'nivra.factory_live.view', 'nivra.speech.use']),
      [ALL[0], ['智慧体验', ['案例视频', '工厂直播', 'NIVRA AI 设计']]],
    ],
    [
      'each gate uses its own permission',
      userWith(['nivra.knowledge.use']),
      [
        ['品牌工作台', ['首页', '公司与品牌', '产品中心', '品牌视频', '资料中心']],
        ['智慧体验', ['案例视频', 'AI 资料问答', 'NIVRA AI 设计']],
      ],
    ],
  ])('%s', (_case, user, expected) => {
    expect(labels(user)).toEqual(expected);
  });

  it('keeps the table order with routes and one icon per entry', () => {
    const entries = NAVIGATION_GROUPS.flatMap((group) => group.entries);
    expect(entries.map((entry) => entry.route)).toEqual([
      '/',
      '/company',
      '/products',
      '/showroom',
      '/videos',
      '/documents',
      '/case-videos',
      '/factory-live',
      '/knowledge',
      '/ai-design',
    ]);
    expect(new Set(entries.map((entry) => entry.icon)).size).toBe(entries.length);
  });
});

describe('pageTitleFor', () => {
  it.each([
    ['/', '品牌数智工作台'],
    ['/company', '公司与品牌'],
    ['/products', '产品中心'],
    ['/products/oak-cabinet-7', '产品中心'],
    ['/showroom', '智慧展厅'],
    ['/videos', '品牌视频'],
    ['/case-videos', '案例视频'],
    ['/factory-live', '工厂监控直播'],
    ['/knowledge', 'AI 资料问答'],
    ['/documents/handbook', '资料中心'],
    ['/ai-design/academy', 'AI 学习中心'],
    ['/ai-design/academy/lesson-2', 'AI 学习中心'],
    ['/ai-design', 'NIVRA AI 设计'],
    ['/ai-designer', 'NIVRA'],
    ['/search', '全局搜索'],
    ['/profile', '个人中心'],
    ['/browser', '品牌网站'],
    ['/unknown', 'NIVRA'],
    ['', 'NIVRA'],
  ])('%s is titled %s', (path, title) => {
    expect(pageTitleFor(path)).toBe(title);
  });
});

describe('immersive routes', () => {
  it.each([
    ['/showroom', true, false],
    ['/case-videos', true, false],
    ['/browser', true, true],
    ['/videos', false, false],
    ['/', false, false],
    ['/showrooms', false, false],
  ])('%s: immersive %s, without sidebar %s', (path, immersive, browser) => {
    expect(isImmersiveRoute(path)).toBe(immersive);
    expect(isBrowserRoute(path)).toBe(browser);
  });
});
