import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  PAGE_SCROLL_POSITION_LIMIT,
  PAGE_STATE_LIMIT,
  clearPageMemory,
  pageMemoryGeneration,
  readPageScrollPosition,
  savePageScrollPosition,
  usePageMemoryGeneration,
} from './pageMemory';
import { usePageState } from './usePageState';

const fakes = vi.hoisted(() => ({
  session: null as unknown,
  listeners: new Set<(session: unknown) => void>(),
}));

vi.mock('../services/appAuth', () => ({
  authenticatedAppFetch: vi.fn(),
  nivraAppApiUrl: vi.fn(),
  currentAppSession: () => fakes.session,
  readAppSession: () => fakes.session,
  subscribeAppSession: (listener: (session: unknown) => void) => {
    fakes.listeners.add(listener);
    return () => fakes.listeners.delete(listener);
  },
}));

const user = (userId: number, permissions?: string[]) => ({ accessToken: `t${userId}`, user: { tenantId: 1, dealerId: 101, userId, ...(permissions ? { permissions } : {}) } });

function setSession(session: unknown) {
  act(() => {
    fakes.session = session;
    for (const listener of [...fakes.listeners]) listener(session);
  });
}

beforeEach(() => {
  fakes.session = user(10001);
  clearPageMemory();
});

describe('usePageState', () => {
  it('keeps a value across visits and supports updater functions', () => {
    const first = renderHook(() => usePageState('products:filter', () => 'all'));
    expect(first.result.current[0]).toBe('all');
    act(() => first.result.current[1]((current) => `${current}-wood`));
    expect(first.result.current[0]).toBe('all-wood');
    first.unmount();

    const again = renderHook(() => usePageState('products:filter', 'ignored'));
    expect(again.result.current[0]).toBe('all-wood');
  });

  it('shares a key between mounted users and skips identical values', () => {
    let renders = 0;
    const a = renderHook(() => {
      renders += 1;
      return usePageState('shared', 1);
    });
    const b = renderHook(() => usePageState('shared', 1));
    const before = renders;
    act(() => b.result.current[1](1));
    expect(renders).toBe(before);
    act(() => b.result.current[1](2));
    expect(a.result.current[0]).toBe(2);
  });

  it(`forgets the oldest of more than ${PAGE_STATE_LIMIT} keys`, () => {
    for (let index = 0; index <= PAGE_STATE_LIMIT; index += 1) {
      const hook = renderHook(() => usePageState(`key-${index}`, 'initial'));
      act(() => hook.result.current[1](`value ${index}`));
      hook.unmount();
    }
    expect(renderHook(() => usePageState('key-1', 'initial')).result.current[0]).toBe('value 1');
    expect(renderHook(() => usePageState('key-0', 'initial')).result.current[0]).toBe('initial');
  });

  it('starts again for another account or changed rights, and ignores setters of the previous account', () => {
    const hook = renderHook(() => usePageState('query', ''));
    act(() => hook.result.current[1]('沙发'));
    const staleSetter = hook.result.current[1];

    setSession(user(10001, ['nivra.app.access']));
    expect(hook.result.current[0]).toBe('');
    act(() => staleSetter('leaked'));
    expect(hook.result.current[0]).toBe('');

    act(() => hook.result.current[1]('new'));
    setSession({ ...user(10001, ['nivra.app.access']), accessToken: 'renewed' });
    expect(hook.result.current[0]).toBe('new');
  });
});

describe('page memory', () => {
  it('stores scroll positions of the current generation only, never negative or not finite', () => {
    const generation = pageMemoryGeneration();
    savePageScrollPosition('route:/a', -5, generation);
    savePageScrollPosition('route:/b', Number.NaN, generation);
    savePageScrollPosition('route:/c', 40, generation - 1);
    expect(['route:/a', 'route:/b', 'route:/c'].map(readPageScrollPosition)).toEqual([0, undefined, undefined]);
  });

  it(`keeps at most ${PAGE_SCROLL_POSITION_LIMIT} positions; a write makes an entry the newest`, () => {
    const generation = pageMemoryGeneration();
    for (let index = 0; index < PAGE_SCROLL_POSITION_LIMIT; index += 1) savePageScrollPosition(`k${index}`, index, generation);
    savePageScrollPosition('k0', 7, generation);
    savePageScrollPosition('one more', 1, generation);
    expect([readPageScrollPosition('k0'), readPageScrollPosition('k1'), readPageScrollPosition('k2')]).toEqual([7, undefined, 2]);
  });

  it('raises the generation on clearing and on a sign-out, also without a mounted page', () => {
    const hook = renderHook(() => usePageMemoryGeneration());
    const start = hook.result.current;
    act(() => clearPageMemory());
    expect(hook.result.current).toBe(start + 1);
    hook.unmount();
    savePageScrollPosition('route:/x', 10, start + 1);
    setSession(null);
    expect(pageMemoryGeneration()).toBe(start + 2);
    expect(readPageScrollPosition('route:/x')).toBeUndefined();
  });
});
