// Warms the code of a page before the user opens it: the shell's navigation items call
// `prefetchDesktopRoute` on pointer enter and keyboard focus. Only code is loaded; no media, no
// player, no vendor kit.

/** Loads the code unit of one page. */
export type RoutePageLoader = () => Promise<unknown>;

/**
 * The pages worth warming, by route. The router loads these pages through the same loaders, so a
 * warmed page opens without waiting for its code.
 */
export const ROUTE_PAGE_LOADERS = Object.freeze({
  '/company': () => import('../pages/CompanyPage'),
  '/products': () => import('../pages/ProductsPage'),
  '/showroom': () => import('../pages/SmartShowroomPage'),
  '/videos': () => import('../pages/VideosPage'),
  '/case-videos': () => import('../pages/CaseVideosPage'),
  '/documents': () => import('../pages/DocumentsPage'),
});

export type PrefetchableRoute = keyof typeof ROUTE_PAGE_LOADERS;

/**
 * A prefetcher over `table`: each path is loaded at most once while its load is pending or has
 * succeeded; a failed load is forgotten, so the next call tries again. Other paths are ignored.
 */
export function createRoutePrefetcher(table: Readonly<Record<string, RoutePageLoader>>): (path: string) => void {
  const loads = new Map<string, Promise<unknown>>();
  return (path: string) => {
    if (!Object.hasOwn(table, path) || loads.has(path)) return;
    const loader = table[path] as RoutePageLoader;
    let load: Promise<unknown>;
    try {
      load = Promise.resolve(loader());
    } catch (error) {
      load = Promise.reject(error);
    }
    loads.set(path, load);
    load.catch(() => {
      if (loads.get(path) === load) loads.delete(path);
    });
  };
}

/** Starts loading the code of the page at `path` (one of the warmed routes; others are ignored). */
export const prefetchDesktopRoute: (path: string) => void = createRoutePrefetcher(ROUTE_PAGE_LOADERS);
