// The one interface the factory live page plays cameras through. Production builds use the
// camera vendor's UIKit kit; the demo build plays the demo backend's live HLS playlist of the
// camera with hls.js. Both take the same source and offer the same operations, so the page logic
// does not know which one runs.

/** What one playback shows: the session's access token and one channel of one device. */
export interface LivePlayerSource {
  accessToken: string;
  deviceSerial: string;
  cameraNo: number;
  /** The camera's id in the session (players that ask the app API for an address need it). */
  cameraId: string;
  /** Id of the element the player draws into; unique per playback. */
  containerId: string;
}

export interface LivePlayerOptions extends LivePlayerSource {
  /** Whole pixels, at least 1. */
  width: number;
  height: number;
  muted: boolean;
  onFirstFrame: () => void;
  onError: (error: unknown) => void;
}

/** Each operation may be asynchronous; failures of resize and sound calls are ignored by callers. */
export interface LivePlayer {
  resize(width: number, height: number): unknown;
  openSound(): unknown;
  closeSound(): unknown;
  play(): unknown;
  destroy(): unknown;
}

/** Creates a player in the container named by `options.containerId`, loading its code on demand. */
export type LivePlayerFactory = (options: LivePlayerOptions) => Promise<LivePlayer>;

/** Runs a player operation whose failure (thrown or rejected) does not matter. */
export function ignoreFailure(operation: () => unknown): void {
  try {
    const result = operation();
    if (result && typeof (result as PromiseLike<unknown>).then === 'function') {
      Promise.resolve(result).catch(() => {});
    }
  } catch {
    // The player may already be gone.
  }
}
