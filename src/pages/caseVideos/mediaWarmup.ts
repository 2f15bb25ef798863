// The web view starts its media engine (in WebKitGTK: the GStreamer registry and its plugins) on
// the first video it loads, which made the first reel opened on a page take 0.8–1.2 s longer than
// any later one. Loading one reel's metadata in a detached, muted element shortly after the page
// is shown moves that start out of the first click. Once per application run.

import { isHostRuntime } from '../../services/hostBridge';

/** How long a warm-up may hold its element before it is released anyway. */
const MEDIA_WARMUP_TIMEOUT_MS = 15_000;

let started = false;

export interface MediaWarmupOptions {
  createVideo?: () => HTMLVideoElement;
  timeoutMs?: number;
}

/**
 * Loads the metadata of `url` (an address already vetted for playback) in a detached element and
 * releases it. Resolves with whether this call started the warm-up (only the first does).
 */
export function warmMediaEngine(url: string, { createVideo = () => document.createElement('video'), timeoutMs = MEDIA_WARMUP_TIMEOUT_MS }: MediaWarmupOptions = {}): Promise<boolean> {
  if (started || !url) return Promise.resolve(false);
  started = true;
  const video = createVideo();
  video.muted = true;
  video.preload = 'metadata';
  return new Promise<boolean>((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const release = () => {
      clearTimeout(timer);
      video.removeEventListener('loadedmetadata', release);
      video.removeEventListener('error', release);
      // No source and a reload: the engine lets the file go but stays started.
      video.removeAttribute('src');
      try {
        video.load();
      } catch {
        // nothing held
      }
      resolve(true);
    };
    video.addEventListener('loadedmetadata', release);
    video.addEventListener('error', release);
    timer = setTimeout(release, timeoutMs);
    video.src = url;
  });
}

/** Whether warming up is worth it here: only the desktop host pays for its media engine's start. */
export function mediaWarmupWanted(): boolean {
  return isHostRuntime();
}

/** For tests: the next call warms up again. */
export function resetMediaWarmupForTests(): void {
  started = false;
}
