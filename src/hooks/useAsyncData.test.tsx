import { act, renderHook, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ContentAccessError, type ContentModuleEvent } from '../services/contentModules';
import { ASYNC_DATA_SNAPSHOT_LIMIT, resetAsyncDataSnapshots, useAsyncData, type AsyncDataLoader } from './useAsyncData';
import { deferred, type Deferred } from '../test/deferred';

const fakes = vi.hoisted(() => ({
  session: null as unknown,
  sessionListeners: new Set<(session: unknown) => void>(),
  contentListeners: new Set<(event: unknown) => void>(),
}));

vi.mock('../services/appAuth', () => ({
  authenticatedAppFetch: vi.fn(),
  nivraAppApiUrl: vi.fn(),
  currentAppSession: () => fakes.session,
  readAppSession: () => fakes.session,
  subscribeAppSession: (listener: (session: unknown) => void) => {
    fakes.sessionListeners.add(listener);
    return () => fakes.sessionListeners.delete(listener);
  },
}));

vi.mock('../services/contentModules', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/contentModules')>()),
  subscribeContentModules: (listener: (event: unknown) => void) => {
    fakes.contentListeners.add(listener);
    return () => fakes.contentListeners.delete(listener);
  },
}));

const ZHANG = { user: { tenantId: 1, dealerId: 101, userId: 10001, roles: ['dealer_admin'] }, accessToken: 'a' };

function setSession(session: unknown) {
  act(() => {
    fakes.session = session;
    for (const listener of [...fakes.sessionListeners]) listener(session);
  });
}

function emit(event: ContentModuleEvent) {
  act(() => {
    for (const listener of [...fakes.contentListeners]) listener(event);
  });
}

/** A loader answering each call from the queue of results given to it. */
function scripted<T>(...answers: Array<T | Deferred<T> | Error>) {
  const queue = [...answers];
  const loader = vi.fn<AsyncDataLoader<T>>(async () => {
    const next = queue.length > 1 ? queue.shift() : queue[0];
    if (next instanceof Error) throw next;
    if (next && typeof next === 'object' && 'promise' in next) return (next as Deferred<T>).promise;
    return next as T;
  });
  return loader;
}

const result = (data: string, source = 'network') => ({ data, source });

beforeEach(() => {
  resetAsyncDataSnapshots();
  fakes.session = ZHANG;
});

describe('useAsyncData', () => {
  it('loads, then shows the snapshot at once and refreshes it when the page is visited again', async () => {
    const loader = scripted(result('first'), deferred<ReturnType<typeof result>>());
    const first = renderHook(() => useAsyncData(loader, 'products'));
    expect(first.result.current).toMatchObject({ data: null, loading: true, refreshing: false });
    await waitFor(() => expect(first.result.current.data).toEqual(result('first')));
    expect(first.result.current).toMatchObject({ loading: false, refreshing: false, stale: false });
    first.unmount();

    const renders: Array<{ data: unknown; loading: boolean }> = [];
    const again = renderHook(() => {
      const state = useAsyncData(loader, 'products');
      renders.push(state);
      return state;
    });
    // The very first render already shows the snapshot: no skeleton frame.
    expect(renders[0]).toMatchObject({ data: result('first'), loading: false });
    expect(again.result.current).toMatchObject({ data: result('first'), loading: false, refreshing: true });
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(2));
    expect(loader).toHaveBeenLastCalledWith({ forceRefresh: false });
  });

  it('calls the loader once per run under strict mode', async () => {
    const loader = scripted(result('once'));
    const hook = renderHook(() => useAsyncData(loader), { wrapper: StrictMode });
    await waitFor(() => expect(hook.result.current.data).toEqual(result('once')));
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('discards snapshots after signing out and in again as the same user', async () => {
    const loader = scripted(result('mine'));
    const first = renderHook(() => useAsyncData(loader));
    await waitFor(() => expect(first.result.current.data).not.toBeNull());
    first.unmount();

    setSession(null);
    setSession(ZHANG);
    const again = renderHook(() => useAsyncData(loader));
    expect(again.result.current).toMatchObject({ data: null, loading: true });
  });

  it('hides data at once and reloads when the account changes while mounted', async () => {
    const loader = scripted(result('zhang'), deferred<ReturnType<typeof result>>());
    const renders: unknown[] = [];
    const hook = renderHook(() => {
      const state = useAsyncData(loader);
      renders.push(state.data);
      return state;
    });
    await waitFor(() => expect(hook.result.current.data).toEqual(result('zhang')));
    const before = renders.length;
    setSession({ user: { tenantId: 2, dealerId: 201, userId: 20001 } });
    // Not one frame shows the previous account's data.
    expect(renders.slice(before)).toEqual(renders.slice(before).map(() => null));
    expect(hook.result.current).toMatchObject({ data: null, loading: true });
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(2));
  });

  it('drops a result that arrives after the account changed', async () => {
    const pending = deferred<ReturnType<typeof result>>();
    const loader = scripted(pending, deferred<ReturnType<typeof result>>());
    const hook = renderHook(() => useAsyncData(loader));
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(1));
    setSession({ user: { tenantId: 2, dealerId: 201, userId: 20001 } });
    await act(async () => pending.resolve(result('previous account')));
    expect(hook.result.current).toMatchObject({ data: null, loading: true });
  });

  it('stays stale on a composite page until every module is confirmed', async () => {
    const loader = scripted(result('both', 'stale-cache'));
    const hook = renderHook(() => useAsyncData(loader, ' showroom, case-gallery ,showroom,'));
    await waitFor(() => expect(hook.result.current.data).not.toBeNull());
    expect(hook.result.current.stale).toBe(true);

    emit({ module: 'case-gallery', scope: 'public', type: 'validated' });
    expect(hook.result.current.stale).toBe(true);
    emit({ module: 'showroom', scope: 'public', type: 'refresh-error', error: new Error('暂未同步，正在显示上次内容') });
    expect(hook.result.current).toMatchObject({ stale: true, refreshError: new Error('暂未同步，正在显示上次内容') });
    emit({ module: 'showroom', scope: 'public', type: 'validated' });
    expect(hook.result.current).toMatchObject({ stale: false, refreshError: null });
  });

  it('applies only the latest of two quick retries', async () => {
    const first = deferred<ReturnType<typeof result>>();
    const second = deferred<ReturnType<typeof result>>();
    const loader = scripted(result('start'), first, second);
    const hook = renderHook(() => useAsyncData(loader));
    await waitFor(() => expect(hook.result.current.data).toEqual(result('start')));

    act(() => hook.result.current.retry());
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(2));
    expect(hook.result.current.refreshing).toBe(true);
    act(() => hook.result.current.retry());
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(3));
    expect(loader.mock.calls.map(([options]) => options.forceRefresh)).toEqual([false, true, true]);

    await act(async () => first.resolve(result('superseded')));
    expect(hook.result.current.data).toEqual(result('start'));
    await act(async () => second.resolve(result('latest')));
    expect(hook.result.current).toMatchObject({ data: result('latest'), refreshing: false });
  });

  it(`keeps at most ${ASYNC_DATA_SNAPSHOT_LIMIT} snapshots, dropping the oldest`, async () => {
    const loaders = Array.from({ length: ASYNC_DATA_SNAPSHOT_LIMIT + 1 }, (_, index) => scripted(result(`page ${index}`)));
    for (const loader of loaders) {
      const hook = renderHook(() => useAsyncData(loader));
      await waitFor(() => expect(hook.result.current.data).not.toBeNull());
      hook.unmount();
    }
    expect(renderHook(() => useAsyncData(loaders[0]!)).result.current.data).toBeNull();
    expect(renderHook(() => useAsyncData(loaders[1]!)).result.current.data).toEqual(result('page 1'));
  });

  it('announces a new revision and drops the snapshot of the pages that read it', async () => {
    const loader = scripted(result('old', 'cache'));
    const hook = renderHook(() => useAsyncData(loader, 'videos'));
    await waitFor(() => expect(hook.result.current.data).not.toBeNull());
    emit({ module: 'products', scope: 'public', type: 'updated' });
    emit({ module: 'videos', scope: 'member', type: 'updated' });
    expect(hook.result.current.updateAvailable).toBe(false);
    emit({ module: 'videos', scope: 'public', type: 'updated', revision: 2 });
    expect(hook.result.current).toMatchObject({ updateAvailable: true, data: result('old', 'cache') });
    hook.unmount();
    expect(renderHook(() => useAsyncData(loader, 'videos')).result.current.data).toBeNull();
  });

  it('removes the data at once on an access-denied event', async () => {
    const loader = scripted(result('story'));
    const hook = renderHook(() => useAsyncData(loader, 'brand'));
    await waitFor(() => expect(hook.result.current.data).not.toBeNull());
    emit({ module: 'brand', scope: 'public', type: 'access-denied', error: new ContentAccessError('withdrawn', '该栏目当前未开放') });
    expect(hook.result.current).toMatchObject({ data: null, stale: false, loading: false, updateAvailable: false });
    expect(hook.result.current.error?.message).toBe('该栏目当前未开放');
    hook.unmount();
    expect(renderHook(() => useAsyncData(loader, 'brand')).result.current.data).toBeNull();
  });

  it('turns failures into an error without data, or a stale refresh error with data', async () => {
    const loader = scripted<ReturnType<typeof result>>(new Error('网络不可用'), result('later'), new Error('同步失败'));
    const hook = renderHook(() => useAsyncData(loader));
    await waitFor(() => expect(hook.result.current.error?.message).toBe('网络不可用'));
    expect(hook.result.current).toMatchObject({ data: null, loading: false });
    act(() => hook.result.current.retry());
    await waitFor(() => expect(hook.result.current.data).toEqual(result('later')));
    act(() => hook.result.current.retry());
    await waitFor(() => expect(hook.result.current.refreshError?.message).toBe('同步失败'));
    expect(hook.result.current).toMatchObject({ data: result('later'), error: null, stale: true, refreshing: false });
  });

  it('denies on an access error of the loader', async () => {
    const loader = scripted<ReturnType<typeof result>>(new ContentAccessError('signed-out', '请重新登录后查看内部资料'));
    const hook = renderHook(() => useAsyncData(loader, 'documents', 'member'));
    await waitFor(() => expect(hook.result.current.error?.message).toBe('请重新登录后查看内部资料'));
    expect(hook.result.current.data).toBeNull();
  });

  it('checks member content again on window focus and offers a changed result as an update', async () => {
    const shown = { items: ['a'] };
    const loader = scripted(
      { data: shown, source: 'network' },
      { data: shown, source: 'cache' },
      { data: { items: ['a', 'b'] }, source: 'network' },
    );
    const hook = renderHook(() => useAsyncData(loader, 'documents', 'member'));
    await waitFor(() => expect(hook.result.current.data).not.toBeNull());

    await act(async () => window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(loader).toHaveBeenCalledTimes(2));
    expect(hook.result.current.updateAvailable).toBe(false);

    await act(async () => window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(hook.result.current.updateAvailable).toBe(true));
    expect(hook.result.current.data).toEqual({ data: shown, source: 'network' });
  });
});
