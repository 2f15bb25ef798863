// Page data: runs a page's loader and exposes one small state record with loading, error,
// refresh, staleness and new-content information. A snapshot per loader (public content only)
// lets a revisited page show its last data at once; content-module events keep the shown data's
// sync status current; everything is dropped when the signed-in account changes.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ServiceError } from '../services/errors';
import {
  isContentAccessError,
  subscribeContentModules,
  type ContentModuleEvent,
  type ContentScope,
  type ContentSource,
} from '../services/contentModules';
import { currentAccountPrincipal, subscribeAccountPrincipal, useAccountPrincipal } from './accountPrincipal';

export interface AsyncDataLoadOptions {
  forceRefresh: boolean;
}

export type AsyncDataLoader<T> = (options: AsyncDataLoadOptions) => Promise<T>;

export interface AsyncDataState<T> {
  /** The last data, or null. */
  data: T | null;
  /** The load error while there is no data. */
  error: Error | null;
  /** A load runs and there is no data. */
  loading: boolean;
  /** A load runs and data is shown. */
  refreshing: boolean;
  /** The shown data is not confirmed current. */
  stale: boolean;
  /** Why the shown data is stale. */
  refreshError: Error | null;
  /** A newer revision of one of the page's modules was published. */
  updateAvailable: boolean;
  /** Forced reload; also the explicit action that takes new content. */
  retry: () => void;
}

/** At most this many loaders keep a snapshot. */
export const ASYNC_DATA_SNAPSHOT_LIMIT = 32;

const TEXT = {
  loadFailed: '内容载入失败',
  notSynced: '暂未同步',
  notAvailable: '该内容当前未开放',
} as const;

// ---------------------------------------------------------------------------------------------
// Process-wide memory (public content only; never member content or tokens)

type AnyLoader = AsyncDataLoader<unknown>;

interface Snapshot {
  readonly data: unknown;
  readonly modules: string;
  readonly principal: string;
  stale: boolean;
}

interface SyncStatus {
  readonly stale: boolean;
  readonly error: Error | null;
}

const memory = {
  snapshots: new Map<AnyLoader, Snapshot>(),
  versions: new Map<string, number>(),
  statuses: new Map<string, SyncStatus>(),
  generation: 0,
  principal: null as string | null,
};

type HookEventListener = (event: ContentModuleEvent) => void;
const hookListeners = new Set<HookEventListener>();
let sharedSubscriptions: Array<() => void> | null = null;

function statusKey(scope: ContentScope, module: string): string {
  return `${scope}:${module}`;
}

function moduleVersion(scope: ContentScope, module: string): number {
  return memory.versions.get(statusKey(scope, module)) ?? 0;
}

/** Trimmed, without empty items and duplicates, sorted. */
export function normalizeContentModuleList(modules: string): string[] {
  return [...new Set(modules.split(',').map((item) => item.trim()).filter((item) => item !== ''))].sort();
}

function covers(snapshot: Snapshot, module: string): boolean {
  return snapshot.modules.split(',').includes(module);
}

/**
 * The sync status of a module list: stale as soon as one module is known stale; current once
 * every module is known current; otherwise the caller's own belief. A list without modules has no
 * statuses to consult and keeps the caller's belief.
 */
function aggregate(modules: readonly string[], scope: ContentScope, fallbackStale: boolean, fallbackError: Error | null): SyncStatus {
  let allKnown = modules.length > 0;
  for (const module of modules) {
    const status = memory.statuses.get(statusKey(scope, module));
    if (!status) {
      allKnown = false;
      continue;
    }
    if (status.stale) return status;
  }
  if (allKnown) return { stale: false, error: null };
  return { stale: fallbackStale, error: fallbackStale ? fallbackError : null };
}

function clearSnapshotsAndStatuses(): void {
  memory.snapshots.clear();
  memory.statuses.clear();
}

/** Notes the current principal; a change raises the generation and drops what belonged to the old one. */
function observePrincipal(principal: string): void {
  if (memory.principal === principal) return;
  const first = memory.principal === null;
  memory.principal = principal;
  if (first) return;
  memory.generation += 1;
  clearSnapshotsAndStatuses();
}

function onContentEvent(event: ContentModuleEvent): void {
  const key = statusKey(event.scope, event.module);
  const isPublic = event.scope === 'public';
  switch (event.type) {
    case 'refresh-error':
      memory.statuses.set(key, { stale: true, error: event.error ?? new ServiceError('service_unavailable', TEXT.notSynced) });
      break;
    case 'validated':
    case 'updated':
      memory.statuses.set(key, { stale: false, error: null });
      break;
    case 'access-denied':
      memory.statuses.delete(key);
      break;
  }
  if (isPublic && (event.type === 'refresh-error' || event.type === 'validated')) {
    for (const snapshot of memory.snapshots.values()) {
      if (covers(snapshot, event.module)) {
        snapshot.stale = aggregate(snapshot.modules.split(','), 'public', snapshot.stale, null).stale;
      }
    }
  }
  if (event.type === 'updated' || event.type === 'access-denied') {
    memory.versions.set(key, moduleVersion(event.scope, event.module) + 1);
    if (isPublic) {
      for (const [loader, snapshot] of [...memory.snapshots]) if (covers(snapshot, event.module)) memory.snapshots.delete(loader);
    }
  }
  for (const listener of [...hookListeners]) {
    try {
      listener(event);
    } catch {
      // One page's failure does not keep the others from hearing the event.
    }
  }
}

/** Installed once, by the first hook that runs, and kept between routes. */
function ensureSharedSubscriptions(): void {
  if (sharedSubscriptions) return;
  observePrincipal(currentAccountPrincipal());
  sharedSubscriptions = [subscribeContentModules(onContentEvent), subscribeAccountPrincipal(observePrincipal)];
}

/** Empties the memory, raises the generation and drops the shared subscriptions. */
export function resetAsyncDataSnapshots(): void {
  clearSnapshotsAndStatuses();
  memory.versions.clear();
  memory.generation += 1;
  memory.principal = null;
  for (const unsubscribe of sharedSubscriptions ?? []) unsubscribe();
  sharedSubscriptions = null;
}

function storeSnapshot(loader: AnyLoader, snapshot: Snapshot): void {
  memory.snapshots.delete(loader);
  memory.snapshots.set(loader, snapshot);
  while (memory.snapshots.size > ASYNC_DATA_SNAPSHOT_LIMIT) {
    const oldest = memory.snapshots.keys().next().value;
    if (oldest === undefined) break;
    memory.snapshots.delete(oldest);
  }
}

// ---------------------------------------------------------------------------------------------
// The hook

interface DataContext {
  readonly loader: AnyLoader;
  readonly modules: string;
  readonly scope: ContentScope;
  readonly principal: string;
  readonly generation: number;
}

type DataState = Omit<AsyncDataState<unknown>, 'retry'> & { readonly context: DataContext };

function sameContext(a: DataContext, b: DataContext): boolean {
  return a.loader === b.loader && a.modules === b.modules && a.scope === b.scope && a.principal === b.principal && a.generation === b.generation;
}

function initialState(context: DataContext, moduleList: readonly string[]): DataState {
  const snapshot = context.scope === 'public' ? memory.snapshots.get(context.loader) : undefined;
  if (snapshot && snapshot.modules === context.modules && snapshot.principal === context.principal) {
    const status = aggregate(moduleList, context.scope, snapshot.stale, null);
    // The effect starts refreshing at once, so the snapshot is shown as being refreshed.
    return { context, data: snapshot.data, error: null, loading: false, refreshing: true, stale: status.stale, refreshError: status.error, updateAvailable: false };
  }
  return { context, data: null, error: null, loading: true, refreshing: false, stale: false, refreshError: null, updateAvailable: false };
}

const SOURCES: readonly string[] = ['network', 'cache', 'stale-cache', 'fallback'] satisfies readonly ContentSource[];

function sourceOf(value: unknown): ContentSource | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const source = (value as { source?: unknown }).source;
  return typeof source === 'string' && SOURCES.includes(source) ? (source as ContentSource) : undefined;
}

function asError(error: unknown, message: string = TEXT.loadFailed): Error {
  return error instanceof Error ? error : new ServiceError('service_unavailable', message, { cause: error });
}

/**
 * Whether a checked result shows other content than the data on screen. Content results carry a
 * fresh wrapper on every load, so for them the decoded data decides (it is the same object for an
 * unchanged revision).
 */
function differsFromShown(result: unknown, shown: unknown): boolean {
  if (result === shown) return false;
  const isContentResult = (value: unknown) => sourceOf(value) !== undefined && typeof value === 'object' && value !== null && 'data' in value;
  if (isContentResult(result) && isContentResult(shown)) return (result as { data: unknown }).data !== (shown as { data: unknown }).data;
  return true;
}

/**
 * Runs `loader` for the page. `modules` lists the content modules it reads (comma-separated),
 * `scope` their scope. The loader's identity keys its snapshot, so pages pass stable loaders.
 */
export function useAsyncData<T>(loader: AsyncDataLoader<T>, modules = '', scope: ContentScope = 'public'): AsyncDataState<T> {
  const principal = useAccountPrincipal();
  observePrincipal(principal);
  const modulesKey = normalizeContentModuleList(modules).join(',');
  const moduleList = useMemo(() => (modulesKey === '' ? [] : modulesKey.split(',')), [modulesKey]);
  const generation = memory.generation;
  const context = useMemo<DataContext>(
    () => ({ loader: loader as AnyLoader, modules: modulesKey, scope, principal, generation }),
    [loader, modulesKey, scope, principal, generation],
  );

  const [stored, setStored] = useState<DataState>(() => initialState(context, moduleList));
  // State of another loader, module list, scope or account is never shown, not even for a frame.
  const state = sameContext(stored.context, context) ? stored : initialState(context, moduleList);

  const [retryCount, setRetryCount] = useState(0);
  const control = useRef({ requestGeneration: 0, lastRetry: 0 });
  const retry = useCallback(() => {
    control.current.requestGeneration += 1;
    setRetryCount((count) => count + 1);
  }, []);

  useEffect(() => {
    ensureSharedSubscriptions();
    const hook = control.current;
    hook.requestGeneration += 1;
    const run = {
      active: true,
      requestGeneration: hook.requestGeneration,
      forced: retryCount !== hook.lastRetry,
      firstPending: true,
      focusRunning: false,
    };
    hook.lastRetry = retryCount;
    const versions = moduleList.map((module) => moduleVersion(scope, module));
    const allowed = () =>
      run.active && hook.requestGeneration === run.requestGeneration && memory.generation === context.generation && currentAccountPrincipal() === context.principal;
    const update = (change: (previous: DataState) => DataState) =>
      setStored((previous) => change(sameContext(previous.context, context) ? previous : initialState(context, moduleList)));
    let shownStale = state.stale;

    const deny = (error: Error) => {
      hook.requestGeneration += 1;
      memory.snapshots.delete(context.loader);
      update((previous) => ({ ...previous, data: null, error, loading: false, refreshing: false, stale: false, refreshError: null, updateAvailable: false }));
    };

    const onEvent: HookEventListener = (event) => {
      if (event.scope !== scope || !moduleList.includes(event.module)) return;
      if (event.type === 'access-denied') {
        if (run.active) deny(event.error ?? new ServiceError('content_access_denied', TEXT.notAvailable));
        return;
      }
      if (!allowed()) return;
      update((previous) => {
        const status = aggregate(moduleList, scope, previous.stale, previous.refreshError);
        const stale = previous.data !== null && status.stale;
        shownStale = stale;
        return {
          ...previous,
          updateAvailable: event.type === 'updated' ? true : previous.updateAvailable,
          refreshing: false,
          stale,
          refreshError: stale ? status.error : null,
        };
      });
    };
    hookListeners.add(onEvent);

    const unsubscribeSession = subscribeAccountPrincipal((next) => {
      if (next === context.principal) return;
      hook.requestGeneration += 1;
      observePrincipal(next);
      memory.snapshots.clear();
    });

    update((previous) => ({
      ...previous,
      loading: previous.data === null,
      refreshing: previous.data !== null,
      error: null,
      refreshError: null,
      updateAvailable: false,
    }));

    const succeed = (value: unknown) => {
      if (!allowed()) return;
      const source = sourceOf(value);
      const fallbackStale = source === 'stale-cache' || (source === undefined && !run.forced && shownStale);
      const status = aggregate(moduleList, scope, fallbackStale, null);
      const unchanged = moduleList.every((module, index) => moduleVersion(scope, module) === versions[index]);
      if (scope === 'public' && unchanged) {
        storeSnapshot(context.loader, { data: value, modules: context.modules, principal: context.principal, stale: status.stale });
      }
      shownStale = status.stale;
      update((previous) => ({ ...previous, data: value, error: null, stale: status.stale, refreshError: status.error, loading: false, refreshing: false }));
    };

    const failed = (reason: unknown) => {
      if (!allowed()) return;
      if (isContentAccessError(reason)) {
        deny(reason);
        return;
      }
      const error = asError(reason);
      update((previous) => {
        if (previous.data === null) return { ...previous, error, loading: false, refreshing: false };
        shownStale = true;
        return { ...previous, stale: true, refreshError: error, loading: false, refreshing: false };
      });
    };

    queueMicrotask(() => {
      if (!allowed()) {
        run.firstPending = false;
        return;
      }
      let loading: Promise<unknown>;
      try {
        loading = Promise.resolve(context.loader({ forceRefresh: run.forced }));
      } catch (error) {
        loading = Promise.reject(error);
      }
      loading.then(succeed, failed).finally(() => {
        run.firstPending = false;
      });
    });

    const onFocus = () => {
      if (run.firstPending || run.focusRunning || (typeof document !== 'undefined' && document.visibilityState === 'hidden') || !allowed()) return;
      run.focusRunning = true;
      let checking: Promise<unknown>;
      try {
        checking = Promise.resolve(context.loader({ forceRefresh: false }));
      } catch (error) {
        checking = Promise.reject(error);
      }
      checking
        .then(
          (value) => {
            // Public updates are announced by content-module events; only member content is compared here.
            if (!allowed() || scope === 'public') return;
            const stale = sourceOf(value) === 'stale-cache';
            update((previous) => {
              if (previous.data === null || !differsFromShown(value, previous.data)) return { ...previous, stale: previous.data !== null && stale };
              return { ...previous, updateAvailable: true, stale };
            });
            memory.snapshots.delete(context.loader);
          },
          (reason: unknown) => {
            if (!allowed()) return;
            if (isContentAccessError(reason)) {
              deny(reason);
              return;
            }
            const error = asError(reason);
            update((previous) => (previous.data === null ? previous : { ...previous, stale: true, refreshError: error }));
          },
        )
        .finally(() => {
          run.focusRunning = false;
        });
    };
    const target = typeof window === 'undefined' ? null : window;
    target?.addEventListener('focus', onFocus);

    return () => {
      run.active = false;
      hook.requestGeneration += 1;
      hookListeners.delete(onEvent);
      unsubscribeSession();
      target?.removeEventListener('focus', onFocus);
    };
    // `state` is read once, for the run's starting belief; a run restarts only on the inputs below.
  }, [context, moduleList, retryCount]);

  return {
    data: state.data as T | null,
    error: state.error,
    loading: state.loading,
    refreshing: state.refreshing,
    stale: state.stale,
    refreshError: state.refreshError,
    updateAvailable: state.updateAvailable,
    retry,
  };
}
