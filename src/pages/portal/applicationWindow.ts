// Separate top-level application windows of the web portal. The host creates them (main window
// only) as outside-page windows without any way back to the host; the page learns once whether
// the window came up.

import { invokeHostCommand } from '../../services/hostBridge';

export type ApplicationWindowReport = 'created' | 'error';

/** A window being created: each report is delivered once, to listeners present or later. */
export interface ApplicationWindow {
  readonly label: string;
  /** Resolves once the listener is in place; the returned function removes it. */
  once(report: ApplicationWindowReport, listener: (detail?: unknown) => void): Promise<() => void>;
}

export interface ApplicationWindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
}

/** "portal-" and the current time in milliseconds in base 36. */
export function applicationWindowLabel(now: number = Date.now()): string {
  return `portal-${now.toString(36)}`;
}

/** At least 1024 × 700, else 92 % of the available width and 90 % of the available height. */
export function applicationWindowSize(availableWidth: number, availableHeight: number): { width: number; height: number } {
  const part = (value: number, share: number) => (Number.isFinite(value) && value > 0 ? Math.floor(value * share) : 0);
  return { width: Math.max(1024, part(availableWidth, 0.92)), height: Math.max(700, part(availableHeight, 0.9)) };
}

/** Asks the host for the window; centred, maximised, resizable, decorated and focused there. */
export function createApplicationWindow(label: string, options: ApplicationWindowOptions): ApplicationWindow {
  const outcome: Promise<{ report: ApplicationWindowReport; detail?: unknown }> = invokeHostCommand('open_web_portal_window', {
    label,
    url: options.url,
    title: options.title,
    width: options.width,
    height: options.height,
  }).then(
    () => ({ report: 'created' as const }),
    (error: unknown) => ({ report: 'error' as const, detail: error }),
  );
  return {
    label,
    async once(report, listener) {
      let active = true;
      void outcome.then((result) => {
        if (active && result.report === report) listener(result.detail);
      });
      return () => {
        active = false;
      };
    },
  };
}

/**
 * True when the window reports that it was created; false when it reports an error, when
 * subscribing fails, or after `timeoutMs`, whichever comes first.
 */
export function waitForApplicationWindowCreated(appWindow: ApplicationWindow, timeoutMs = 5000): Promise<boolean> {
  return new Promise<boolean>((resolve) => {
    const removers: Array<() => void> = [];
    let settled = false;
    const finish = (created: boolean) => {
      if (settled) return;
      settled = true;
      globalThis.clearTimeout(timer);
      removers.forEach((remove) => remove());
      resolve(created);
    };
    const timer = globalThis.setTimeout(() => finish(false), timeoutMs);
    const subscribe = (report: ApplicationWindowReport, created: boolean) =>
      appWindow.once(report, () => finish(created)).then(
        (remove) => {
          if (settled) remove();
          else removers.push(remove);
        },
        () => finish(false),
      );
    void subscribe('created', true);
    void subscribe('error', false);
  });
}
