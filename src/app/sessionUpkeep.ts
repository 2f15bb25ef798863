// Keeps the signed-in session fresh while the application runs: it validates the session at once,
// whenever the window gains focus or the page becomes visible, and on a timer aimed 5 minutes
// before the access token expires (at the expiry itself when the session cannot be renewed).

import { useEffect, useRef } from 'react';
import { APP_TOKEN_REFRESH_WINDOW_MS, currentAppSession, revalidateAppSession, type AppSession } from '../services/appAuth';

/** Delay of the next validation when its target time has already passed (for example after sleep). */
export const OVERDUE_VALIDATION_DELAY_MS = 60_000;
/** The longest delay a browser timer keeps; a longer one would fire at once. */
const MAXIMUM_TIMER_DELAY_MS = 2_147_483_647;

export interface SessionUpkeepDependencies {
  revalidate(session: AppSession): Promise<AppSession | null>;
  /** The session as stored now. */
  currentSession(): AppSession | null;
  now(): number;
}

const defaultDependencies: SessionUpkeepDependencies = {
  revalidate: revalidateAppSession,
  currentSession: currentAppSession,
  now: () => Date.now(),
};

/** Milliseconds until the next validation of `session`. */
export function nextValidationDelay(session: AppSession, now: number): number {
  const target = session.refreshToken !== undefined ? session.expiresAt - APP_TOKEN_REFRESH_WINDOW_MS : session.expiresAt;
  if (!(target > now)) return OVERDUE_VALIDATION_DELAY_MS;
  return Math.min(target - now, MAXIMUM_TIMER_DELAY_MS);
}

/**
 * Starts the upkeep for `session`; every result of a validation (a renewed session, the current
 * one, or null when the session is over) goes to `onResult` while the upkeep runs. Failures are
 * ignored: an unexpired local session survives a network outage. Returns the stop function.
 */
export function startSessionUpkeep(
  session: AppSession,
  onResult: (session: AppSession | null) => void,
  dependencies: SessionUpkeepDependencies = defaultDependencies,
): () => void {
  let active = true;
  let validating = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const clearTimer = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };

  const scheduleNext = () => {
    clearTimer();
    if (!active) return;
    const stored = dependencies.currentSession();
    if (!stored) return;
    timer = setTimeout(() => {
      timer = undefined;
      validate();
    }, nextValidationDelay(stored, dependencies.now()));
  };

  function validate() {
    if (!active || validating) return;
    validating = true;
    let running: Promise<AppSession | null>;
    try {
      running = dependencies.revalidate(session);
    } catch (error) {
      running = Promise.reject(error);
    }
    running
      .then(
        (result) => {
          if (active) onResult(result);
        },
        () => {
          // A failed validation keeps the session; protected requests still fail on the server.
        },
      )
      .finally(() => {
        validating = false;
        if (active) scheduleNext();
      });
  }

  const onFocus = () => validate();
  const onVisibilityChange = () => {
    if (document.visibilityState === 'visible') validate();
  };
  window.addEventListener('focus', onFocus);
  document.addEventListener('visibilitychange', onVisibilityChange);

  validate();

  return () => {
    active = false;
    clearTimer();
    window.removeEventListener('focus', onFocus);
    document.removeEventListener('visibilitychange', onVisibilityChange);
  };
}

/**
 * Runs the upkeep while `session` exists; restarted when its access token, expiry or refresh
 * token changes, stopped when it ends or the component unmounts.
 */
export function useSessionUpkeep(session: AppSession | null, onResult: (session: AppSession | null) => void): void {
  const latestSession = useRef(session);
  const latestOnResult = useRef(onResult);
  useEffect(() => {
    latestSession.current = session;
    latestOnResult.current = onResult;
  });

  const accessToken = session?.accessToken;
  const expiresAt = session?.expiresAt;
  const refreshToken = session?.refreshToken;
  useEffect(() => {
    const started = latestSession.current;
    if (!started || accessToken === undefined) return undefined;
    return startSessionUpkeep(started, (result) => latestOnResult.current(result));
  }, [accessToken, expiresAt, refreshToken]);
}
