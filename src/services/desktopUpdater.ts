// A thin adapter over the host's updater, version and restart facilities. The update provider
// talks to this interface only, so tests hand it a fake.

import { BUILD_PROFILE } from '../config/buildProfile';
import { ServiceError } from './errors';
import { callHostFacility, hostApp, hostProcess, HostProtocolError, isHostRuntime, listenHostEvent } from './hostBridge';

/** Progress of a download: its start (with the length when known), each piece, and its end. */
export type DesktopUpdateEvent =
  | { event: 'Started'; contentLength?: number }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

/** A release the host found; released with `close`. */
export interface DesktopUpdateHandle {
  readonly version: string;
  /** Release notes, when the release has any. */
  readonly body?: string | undefined;
  /** Downloads, verifies and installs; rejects on any failure (network, signature, installer, time-out). */
  downloadAndInstall(onEvent: (event: DesktopUpdateEvent) => void, timeoutMs: number): Promise<void>;
  close(): Promise<void>;
}

export interface DesktopUpdater {
  /** Whether the page runs inside the desktop host (updates exist only there). */
  isDesktop(): boolean;
  /** The host application's version. */
  appVersion(): Promise<string>;
  /** A handle for a newer release, or null when the client is current. */
  check(timeoutMs: number): Promise<DesktopUpdateHandle | null>;
  /** Restarts the application; resolves never on success, rejects when the restart failed. */
  relaunch(): Promise<void>;
}

/** The version the UI was built as (inside the host, the host's own version takes its place). */
export const DESKTOP_UI_VERSION: string = BUILD_PROFILE.identity.version;

export const DESKTOP_UPDATE_PROGRESS_EVENT = 'nivra://updater/progress';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Rejects with a time-out error after `ms`, calling `onTimeout` first; the timer never outlives the work. */
async function withTimeout<T>(work: Promise<T>, ms: number, onTimeout?: () => void): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      onTimeout?.();
      reject(new ServiceError('timeout', '请求超时，请稍后重试', { retryable: true }));
    }, ms);
  });
  try {
    return await Promise.race([work, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

/** The host's progress payload as an event, or null for anything else. */
export function progressEventOf(payload: unknown): DesktopUpdateEvent | null {
  if (!isRecord(payload)) return null;
  if (payload.event === 'Started') {
    const length = payload.contentLength;
    return typeof length === 'number' && Number.isFinite(length) && length >= 0
      ? { event: 'Started', contentLength: length }
      : { event: 'Started' };
  }
  if (payload.event === 'Progress' && typeof payload.chunkLength === 'number' && Number.isFinite(payload.chunkLength)) {
    return { event: 'Progress', chunkLength: payload.chunkLength };
  }
  if (payload.event === 'Finished') return { event: 'Finished' };
  return null;
}

class HostUpdateHandle implements DesktopUpdateHandle {
  private closed = false;

  constructor(
    private readonly id: string,
    readonly version: string,
    readonly body: string | undefined,
  ) {}

  async downloadAndInstall(onEvent: (event: DesktopUpdateEvent) => void, timeoutMs: number): Promise<void> {
    const stop = listenHostEvent<unknown>(DESKTOP_UPDATE_PROGRESS_EVENT, (payload) => {
      if (!isRecord(payload) || payload.handle !== this.id) return;
      const event = progressEventOf(payload);
      if (event) onEvent(event);
    });
    try {
      await withTimeout(callHostFacility('updater', 'download-and-install', { handle: this.id }), timeoutMs, () => {
        // The host stops the transfer, so a retry does not run beside it.
        callHostFacility('updater', 'cancel', { handle: this.id }).catch(() => {});
      });
    } finally {
      stop();
    }
  }

  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    await callHostFacility('updater', 'close', { handle: this.id });
  }
}

/** The updater of the desktop host. */
export const hostDesktopUpdater: DesktopUpdater = Object.freeze({
  isDesktop: () => isHostRuntime(),
  appVersion: () => hostApp.version(),
  async check(timeoutMs: number): Promise<DesktopUpdateHandle | null> {
    const answer = await withTimeout(callHostFacility<unknown>('updater', 'check'), timeoutMs);
    if (answer === null) return null;
    if (!isRecord(answer) || typeof answer.handle !== 'string' || typeof answer.version !== 'string') {
      throw new HostProtocolError('updater.check', answer);
    }
    const notes = typeof answer.notes === 'string' && answer.notes !== '' ? answer.notes : undefined;
    return new HostUpdateHandle(answer.handle, answer.version, notes);
  },
  relaunch: () => hostProcess.restart(),
});
