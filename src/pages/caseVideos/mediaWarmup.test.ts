import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetMediaWarmupForTests, warmMediaEngine } from './mediaWarmup';

afterEach(() => {
  resetMediaWarmupForTests();
  vi.useRealTimers();
});

function fakeVideo() {
  const video = document.createElement('video');
  const load = vi.spyOn(video, 'load').mockImplementation(() => {});
  return { video, load };
}

describe('media engine warm-up', () => {
  it.each([
    ['its metadata arrive', (video: HTMLVideoElement) => video.dispatchEvent(new Event('loadedmetadata'))],
    ['it fails', (video: HTMLVideoElement) => video.dispatchEvent(new Event('error'))],
  ])('loads one muted element with metadata only and lets the file go when %s', async (_, settle) => {
    const { video, load } = fakeVideo();
    const warmed = warmMediaEngine('https://cdn.example.test/reel.mp4', { createVideo: () => video });
    expect(video.getAttribute('src')).toBe('https://cdn.example.test/reel.mp4');
    expect(video.preload).toBe('metadata');
    expect(video.muted).toBe(true);
    settle(video);
    await expect(warmed).resolves.toBe(true);
    expect(video.hasAttribute('src')).toBe(false);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('lets a silent element go after its time and warms up only once per run', async () => {
    vi.useFakeTimers();
    const first = fakeVideo();
    const warmed = warmMediaEngine('https://cdn.example.test/a.mp4', { createVideo: () => first.video, timeoutMs: 1000 });
    const create = vi.fn(() => fakeVideo().video);
    await expect(warmMediaEngine('https://cdn.example.test/b.mp4', { createVideo: create })).resolves.toBe(false);
    expect(create).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    await expect(warmed).resolves.toBe(true);
    expect(first.video.hasAttribute('src')).toBe(false);
  });
});
