import { useEffect, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import type { AsyncDataState } from '../../hooks/useAsyncData';
import '../../styles/loading.css';

/** A refresh must last this long before its indicator appears, so fast refreshes never flash. */
export const REFRESH_INDICATOR_DELAY_MS = 240;

/** The part of a page's `useAsyncData` state that the status shows. */
export type RefreshableState = Pick<AsyncDataState<unknown>, 'refreshing' | 'stale' | 'updateAvailable' | 'refreshError' | 'retry'>;

export interface ContentRefreshStatusProps {
  /** Takes every other prop from a page's data state; props given as well win. */
  state?: RefreshableState;
  refreshing?: boolean;
  stale?: boolean;
  updateAvailable?: boolean;
  error?: Error | string | null;
  onRetry?: () => void;
}

const TEXT = {
  update: '有新内容可更新',
  stale: '暂未同步，正在显示上次内容',
  error: '内容暂时无法更新',
  refreshing: '正在同步最新内容',
  syncing: '同步中',
  takeUpdate: '更新内容',
  retry: '重试',
} as const;

function errorText(error: Error | string | null | undefined): string {
  if (error === null || error === undefined) return '';
  return typeof error === 'string' ? error : error.message;
}

/**
 * The sync state of shown content: an available update, stale data, a failed refresh or (after
 * 240 ms of continuous refreshing) an ongoing refresh, with the matching action.
 */
export function ContentRefreshStatus({ state, ...given }: ContentRefreshStatusProps) {
  const {
    refreshing = state?.refreshing ?? false,
    stale = state?.stale ?? false,
    updateAvailable = state?.updateAvailable ?? false,
    error = state?.refreshError ?? null,
    onRetry = state?.retry,
  } = given;
  const [delayPassed, setDelayPassed] = useState(false);
  useEffect(() => {
    if (!refreshing) return undefined;
    const timer = setTimeout(() => setDelayPassed(true), REFRESH_INDICATOR_DELAY_MS);
    return () => {
      clearTimeout(timer);
      setDelayPassed(false);
    };
  }, [refreshing]);

  const hasError = error !== null && error !== undefined;
  const showRefreshing = refreshing && delayPassed;
  if (!updateAvailable && !stale && !hasError && !showRefreshing) return null;

  let kind: 'update' | 'stale' | 'error' | 'refreshing';
  if (updateAvailable) kind = 'update';
  else if (stale) kind = 'stale';
  else if (hasError) kind = 'error';
  else kind = 'refreshing';

  const detail = kind === 'error' ? errorText(error) : '';
  const actionable = onRetry !== undefined && (updateAvailable || stale || hasError);

  return (
    <div className={`content-refresh-status content-refresh-status--${kind}`} role="status" aria-live="polite">
      {kind === 'refreshing' ? <RefreshCw className="content-refresh-status__spinner" size={14} aria-hidden="true" /> : null}
      <span className="content-refresh-status__message">{TEXT[kind]}</span>
      {detail !== '' && detail !== TEXT.error ? <span className="content-refresh-status__detail">{detail}</span> : null}
      {actionable ? (
        <button type="button" className="content-refresh-status__action" onClick={onRetry} disabled={refreshing}>
          <RefreshCw size={14} aria-hidden="true" className={refreshing ? 'content-refresh-status__spinner' : undefined} />
          {refreshing ? TEXT.syncing : updateAvailable ? TEXT.takeUpdate : TEXT.retry}
        </button>
      ) : null}
    </div>
  );
}
