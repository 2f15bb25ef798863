import { useEffect } from 'react';
import { invokeHostCommand, isHostRuntime } from '../services/hostBridge';

/** Invokes a host command; resolves with its result or rejects with its failure. */
export type HostCommandInvoker = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** Reports the first render to the host; `insideHost` defaults to whether the host bridge is present. */
export type StartupCompletionHandler = (insideHost?: boolean) => void;

/**
 * Makes the once-only start-up report. Outside the host it does nothing (and stays unfired);
 * inside, the first call invokes `complete_startup` without arguments and every later call does
 * nothing. A failed report is swallowed: the host reveals the window on its own timeout.
 */
export function createStartupCompletionHandler(invoke: HostCommandInvoker): StartupCompletionHandler {
  let fired = false;
  return (insideHost = isHostRuntime()) => {
    if (!insideHost || fired) return;
    fired = true;
    try {
      invoke('complete_startup').catch(() => {});
    } catch {
      // an invoker that throws instead of rejecting is treated the same way
    }
  };
}

// One handler per page load, so a remount or a second effect run cannot report twice.
const completeStartup = createStartupCompletionHandler(invokeHostCommand);

/**
 * Rendered beside the application root; renders nothing. After the first committed render it
 * tells the host that the UI is on screen. It does not wait for sign-in, data, fonts or media.
 */
export function StartupReadiness(): null {
  useEffect(() => {
    completeStartup();
  }, []);
  return null;
}
