// HLS playback into a video element. The web view plays the HLS type itself where it can; else
// hls.js (loaded on demand) feeds the element through media source extensions, with its worker,
// 60 s of back buffer, an optional rewrite of every request URL and one attempt to recover from a
// fatal media error.

export const HLS_MIME_TYPE = 'application/vnd.apple.mpegurl';

export interface HlsPlaybackOptions {
  /** Rewrites the URL of every playlist and segment request. */
  rewriteUrl?: (url: string) => string;
  /** A fatal error that recovery could not mend; called at most once. */
  onFatal: (detail: string) => void;
  /**
   * Feed the element through hls.js wherever media source extensions exist, and use the web
   * view's own HLS player only where they do not. For live playlists that restart their
   * timestamps at discontinuities: Chromium's built-in player fails on them now and then
   * ("DEMUXER_ERROR_COULD_NOT_PARSE"), hls.js re-bases each discontinuity.
   */
  preferMediaSource?: boolean;
}

export interface HlsPlayback {
  /** Detaches from the element and frees the instance. */
  destroy(): void;
}

/** Thrown when neither the web view nor hls.js can play HLS here. */
export class HlsUnsupportedError extends Error {
  override readonly name = 'HlsUnsupportedError';
}

export function playsHlsNatively(video: HTMLVideoElement): boolean {
  return video.canPlayType(HLS_MIME_TYPE) !== '';
}

/**
 * Starts `url` in `video`. Rejects when hls.js cannot be loaded (any error) or is not supported
 * (`HlsUnsupportedError`); playback failures after that go to `onFatal`.
 */
export async function startHlsPlayback(video: HTMLVideoElement, url: string, options: HlsPlaybackOptions): Promise<HlsPlayback> {
  const rewrite = options.rewriteUrl ?? ((text: string) => text);
  const playNatively = (): HlsPlayback => {
    video.src = rewrite(url);
    return {
      destroy() {
        video.removeAttribute('src');
        video.load();
      },
    };
  };
  if (!options.preferMediaSource && playsHlsNatively(video)) return playNatively();

  const { default: Hls } = await import('hls.js');
  if (!Hls.isSupported()) {
    if (playsHlsNatively(video)) return playNatively();
    throw new HlsUnsupportedError('HLS is not supported here');
  }
  const hls = new Hls({
    enableWorker: true,
    backBufferLength: 60,
    ...(options.rewriteUrl
      ? {
          xhrSetup: (xhr: XMLHttpRequest, requestUrl: string) => {
            xhr.open('GET', rewrite(requestUrl), true);
          },
        }
      : {}),
  });
  let recovered = false;
  let failed = false;
  hls.on(Hls.Events.MANIFEST_PARSED, () => {
    // Autoplay may be refused; the user then presses play.
    video.play()?.catch(() => {});
  });
  hls.on(Hls.Events.ERROR, (_event, data) => {
    if (!data.fatal || failed) return;
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR && !recovered) {
      recovered = true;
      hls.recoverMediaError();
      return;
    }
    failed = true;
    options.onFatal(`${data.type}:${data.details}`);
  });
  hls.loadSource(url);
  hls.attachMedia(video);
  return {
    destroy() {
      failed = true;
      hls.detachMedia();
      hls.destroy();
      video.removeAttribute('src');
      video.load();
    },
  };
}
