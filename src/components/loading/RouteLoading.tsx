import { useInRouterContext, useLocation } from 'react-router';
import { ContentLoading, type ContentLoadingProps, type ContentLoadingVariant } from './ContentLoading';

interface RouteSkeleton {
  readonly prefix: string;
  readonly variant: ContentLoadingVariant;
  readonly title: string;
  readonly eyebrow?: string;
}

/** The first row whose prefix the path starts with decides. */
export const ROUTE_SKELETONS: readonly RouteSkeleton[] = Object.freeze([
  { prefix: '/products/', variant: 'detail', title: '产品详情' },
  { prefix: '/products', variant: 'products', title: '产品中心', eyebrow: 'PRODUCT SYSTEM / MATERIAL INDEX' },
  { prefix: '/documents/', variant: 'detail', title: '资料阅读' },
  { prefix: '/documents', variant: 'documents', title: '资料中心', eyebrow: 'NIVRA KNOWLEDGE' },
  { prefix: '/showroom', variant: 'showroom', title: '智慧展厅', eyebrow: 'NIVRA · IMMERSIVE GALLERY' },
  { prefix: '/case-videos', variant: 'videos', title: '案例视频', eyebrow: 'NIVRA · CASE REELS' },
  { prefix: '/videos', variant: 'videos', title: '品牌视频', eyebrow: 'NIVRA · BRAND FILMS' },
  { prefix: '/company', variant: 'company', title: '公司与品牌介绍' },
  { prefix: '/factory-live', variant: 'videos', title: '工厂直播' },
  { prefix: '/ai-design/academy', variant: 'videos', title: 'AI 教学' },
]);

/** The skeleton shown for a path while its page's code loads. */
export function routeLoadingProps(pathname: string): ContentLoadingProps {
  const row = ROUTE_SKELETONS.find((entry) => pathname.startsWith(entry.prefix));
  const videoAspect = pathname === '/case-videos' ? 'portrait' : 'landscape';
  if (!row) return { variant: 'documents', videoAspect };
  return row.eyebrow === undefined
    ? { variant: row.variant, title: row.title, videoAspect }
    : { variant: row.variant, title: row.title, eyebrow: row.eyebrow, videoAspect };
}

/** The path inside the URL fragment, for a fallback rendered outside the router. */
function hashPath(): string {
  if (typeof window === 'undefined') return '/';
  const fragment = window.location.hash.replace(/^#/, '');
  const path = fragment.split(/[?#]/, 1)[0] ?? '';
  return path.startsWith('/') ? path : `/${path}`;
}

function RouterRouteLoading() {
  const { pathname } = useLocation();
  return <ContentLoading {...routeLoadingProps(pathname)} />;
}

function HashRouteLoading() {
  return <ContentLoading {...routeLoadingProps(hashPath())} />;
}

/** The suspense fallback while a page's code loads, shaped like the page that is coming. */
export function RouteLoading() {
  return useInRouterContext() ? <RouterRouteLoading /> : <HashRouteLoading />;
}
