import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppSession } from '../services/appAuth';
import { deferred } from '../test/deferred';
import { nextValidationDelay, startSessionUpkeep, type SessionUpkeepDependencies } from './sessionUpkeep';

const T0 = Date.UTC(2026, 3, 1, 8, 0, 0);
const MINUTE = 60_000;

function session(expiresAt: number, refreshToken?: string): AppSession {
  const record = { accessToken: 'a1', tokenType: 'Bearer', expiresAt, user: { userId: 1, tenantId: 1, dealerId: 1 } } as unknown as AppSession;
  if (refreshToken !== undefined) {
    record.refreshToken = refreshToken;
    record.refreshExpiresAt = T0 + 7 * 24 * 60 * MINUTE;
  }
  return record;
}

/** Upkeep dependencies whose validations wait until the test settles them. */
function fakeDependencies(stored: AppSession | null) {
  const pending: Array<ReturnType<typeof deferred<AppSession | null>>> = [];
  const dependencies: SessionUpkeepDependencies & { stored: AppSession | null } = {
    stored,
    revalidate: vi.fn(() => {
      const validation = deferred<AppSession | null>();
      pending.push(validation);
      return validation.promise;
    }),
    currentSession: () => dependencies.stored,
    now: () => Date.now(),
  };
  return { dependencies, pending };
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const stops: Array<() => void> = [];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  vi.useRealTimers();
});

describe('nextValidationDelay', () => {
  it.each([
    ['5 minutes before expiry with a refresh token', session(T0 + 30 * MINUTE, 'r'), 25 * MINUTE],
    ['at the expiry itself without one', session(T0 + 30 * MINUTE), 30 * MINUTE],
    ['60 s when the target already passed (after sleep)', session(T0 + 2 * MINUTE, 'r'), MINUTE],
    ['60 s when the target is now', session(T0), MINUTE],
    ['at most the longest timer delay', session(T0 + 60 * 24 * 60 * MINUTE), 2_147_483_647],
  ])('aims %s', (_case, current, delay) => {
    expect(nextValidationDelay(current, T0)).toBe(delay);
  });
});

describe('startSessionUpkeep', () => {
  it('validates at once, then on the timer aimed at the stored session', async () => {
    const started = session(T0 + 30 * MINUTE, 'r');
    const { dependencies, pending } = fakeDependencies(started);
    const results: Array<AppSession | null> = [];
    stops.push(startSessionUpkeep(started, (result) => results.push(result), dependencies));
    expect(dependencies.revalidate).toHaveBeenCalledWith(started);

    pending[0]?.resolve(started);
    await flush();
    expect(results).toEqual([started]);
    await vi.advanceTimersByTimeAsync(25 * MINUTE - 1);
    expect(dependencies.revalidate).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(dependencies.revalidate).toHaveBeenCalledTimes(2);
  });

  it('ignores focus and visibility while a validation runs, and validates on them afterwards', async () => {
    const started = session(T0 + 30 * MINUTE, 'r');
    const { dependencies, pending } = fakeDependencies(started);
    stops.push(startSessionUpkeep(started, () => {}, dependencies));
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(dependencies.revalidate).toHaveBeenCalledTimes(1);

    pending[0]?.resolve(started);
    await flush();
    window.dispatchEvent(new Event('focus'));
    expect(dependencies.revalidate).toHaveBeenCalledTimes(2);
    pending[1]?.resolve(started);
    await flush();
    document.dispatchEvent(new Event('visibilitychange'));
    expect(dependencies.revalidate).toHaveBeenCalledTimes(3);
  });

  it('keeps the session through a failed validation and tries again 60 s later when overdue', async () => {
    const started = session(T0 + 2 * MINUTE, 'r');
    const { dependencies, pending } = fakeDependencies(started);
    const onResult = vi.fn();
    stops.push(startSessionUpkeep(started, onResult, dependencies));
    pending[0]?.reject(new Error('暂时无法验证登录状态'));
    await flush();
    expect(onResult).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(MINUTE - 1);
    expect(dependencies.revalidate).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(dependencies.revalidate).toHaveBeenCalledTimes(2);
  });

  it('schedules nothing once the stored session is gone', async () => {
    const started = session(T0 + 30 * MINUTE, 'r');
    const { dependencies, pending } = fakeDependencies(started);
    const onResult = vi.fn();
    stops.push(startSessionUpkeep(started, onResult, dependencies));
    dependencies.stored = null;
    pending[0]?.resolve(null);
    await flush();
    expect(onResult).toHaveBeenCalledWith(null);
    await vi.advanceTimersByTimeAsync(24 * 60 * MINUTE);
    expect(dependencies.revalidate).toHaveBeenCalledTimes(1);
  });

  it('drops results and stops triggers after it was stopped', async () => {
    const started = session(T0 + 30 * MINUTE, 'r');
    const { dependencies, pending } = fakeDependencies(started);
    const onResult = vi.fn();
    const stop = startSessionUpkeep(started, onResult, dependencies);
    stop();
    pending[0]?.resolve(null);
    await flush();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(60 * MINUTE);
    expect(onResult).not.toHaveBeenCalled();
    expect(dependencies.revalidate).toHaveBeenCalledTimes(1);
  });
});
