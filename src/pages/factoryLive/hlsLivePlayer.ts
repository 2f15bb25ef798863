// The demo build's camera player: asks the app API for an HLS address of the camera and plays
// the live playlist with hls.js, behind the same interface as the vendor's kit.

import type { FactoryLiveClient } from '../../services/factoryLive';
import { startHlsPlayback, type HlsPlayback } from './hlsPlayback';
import type { LivePlayer, LivePlayerFactory } from './livePlayer';

export function createHlsLivePlayerFactory(client: FactoryLiveClient): LivePlayerFactory {
  return async (options) => {
    const container = document.getElementById(options.containerId);
    if (!container) throw new Error('player container missing');
    // Loaded before the player counts as created, so a missing library is an initialisation failure.
    await import('hls.js');

    const video = document.createElement('video');
    video.className = 'factory-live__video';
    video.muted = options.muted;
    video.playsInline = true;
    video.autoplay = true;
    video.disablePictureInPicture = true;
    video.setAttribute('aria-hidden', 'true');
    container.append(video);

    const request = new AbortController();
    let playback: HlsPlayback | null = null;
    let over = false;
    const fail = (error: unknown) => {
      if (over) return;
      over = true;
      options.onError(error);
    };
    video.addEventListener('playing', () => options.onFirstFrame(), { once: true });
    video.addEventListener('error', () => fail(video.error));

    void (async () => {
      try {
        const address = await client.fetchAddress({ cameraId: options.cameraId, protocol: 'hls', mute: options.muted }, request.signal);
        if (request.signal.aborted) return;
        const started = await startHlsPlayback(video, address.playback.url, { onFatal: fail, preferMediaSource: true });
        if (request.signal.aborted) started.destroy();
        else playback = started;
      } catch (error) {
        if (!request.signal.aborted) fail(error);
      }
    })();

    const player: LivePlayer = {
      resize() {
        // The video element follows its container through style rules.
      },
      openSound() {
        video.muted = false;
      },
      closeSound() {
        video.muted = true;
      },
      play() {
        return video.play();
      },
      destroy() {
        over = true;
        request.abort();
        playback?.destroy();
        playback = null;
        video.removeAttribute('src');
        video.load();
        video.remove();
      },
    };
    return player;
  };
}
