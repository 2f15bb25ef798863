import { afterEach, describe, expect, it, vi } from 'vitest';
import { HlsUnsupportedError, startHlsPlayback } from './hlsPlayback';

const hls = vi.hoisted(() => ({ supported: true, attached: [] as HTMLMediaElement[] }));

vi.mock('hls.js', () => {
  class FakeHls {
    static isSupported = () => hls.supported;
    static Events = { MANIFEST_PARSED: 'manifestParsed', ERROR: 'error' };
    static ErrorTypes = { MEDIA_ERROR: 'mediaError' };
    on() {}
    loadSource() {}
    attachMedia(video: HTMLMediaElement) {
      hls.attached.push(video);
    }
    detachMedia() {}
    destroy() {}
  }
  return { default: FakeHls };
});

afterEach(() => {
  hls.attached.length = 0;
  hls.supported = true;
  vi.restoreAllMocks();
});

const LIVE_URL = 'https://127.0.0.1:4098/live/cam/1/index.m3u8';

function videoThatPlaysHls(native: boolean): HTMLVideoElement {
  const video = document.createElement('video');
  vi.spyOn(video, 'canPlayType').mockReturnValue(native ? 'maybe' : '');
  return video;
}

describe('choosing the HLS player', () => {
  it.each([
    { case: 'recording, web view plays HLS', native: true, prefer: false, supported: true, uses: 'native' },
    { case: 'recording, web view cannot', native: false, prefer: false, supported: true, uses: 'hls.js' },
    { case: 'live, web view plays HLS too', native: true, prefer: true, supported: true, uses: 'hls.js' },
    { case: 'live, no media source extensions', native: true, prefer: true, supported: false, uses: 'native' },
    { case: 'neither', native: false, prefer: true, supported: false, uses: 'unsupported' },
  ])('$case → $uses', async ({ native, prefer, supported, uses }) => {
    hls.supported = supported;
    const video = videoThatPlaysHls(native);
    const started = startHlsPlayback(video, LIVE_URL, { onFatal: () => {}, preferMediaSource: prefer });
    if (uses === 'unsupported') {
      await expect(started).rejects.toBeInstanceOf(HlsUnsupportedError);
      return;
    }
    await started;
    expect(video.getAttribute('src')).toBe(uses === 'native' ? LIVE_URL : null);
    expect(hls.attached).toEqual(uses === 'hls.js' ? [video] : []);
  });
});
