export { ContentLoading, DEFAULT_CONTENT_LOADING_LABEL } from './ContentLoading';
export type { ContentLoadingProps, ContentLoadingVariant, ContentLoadingVideoAspect, ContentLoadingVideoLayout } from './ContentLoading';
export { ContentRefreshStatus, REFRESH_INDICATOR_DELAY_MS } from './ContentRefreshStatus';
export type { ContentRefreshStatusProps } from './ContentRefreshStatus';
export { ErrorState, LoadingState } from './LoadingState';
export type { ErrorStateProps } from './LoadingState';
export { RouteLoading, ROUTE_SKELETONS, routeLoadingProps } from './RouteLoading';
