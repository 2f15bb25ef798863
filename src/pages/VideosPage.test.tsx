import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { VideoDownloadContext } from '../app/videoDownloadState';
import type { VideosContent } from '../content/videos';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';

const mocks = vi.hoisted(() => ({ load: vi.fn() }));
vi.mock('./pageContentLoaders', () => ({ loadVideoContent: mocks.load }));

import { VideosPage } from './VideosPage';

const B = `${NIVRA_STATIC_ORIGIN}/nivra/videos/brand`;
const film = (id: string, sourceOrder: number, coverResource: string | null = null) => ({
  id, title: `影片 ${id}`, subtitle: `副标题 ${id}`, categoryId: 'brand', duration: '00:30', coverUrl: null, coverResource, videoUrl: `${B}/${id}/master.mp4`, sourceOrder,
});
const content = (films: ReturnType<typeof film>[]): VideosContent => ({ brandVideos: films, caseFallbackVideos: [] });

function renderPage() {
  return render(
    <VideoDownloadContext.Provider value={{ state: { phase: 'idle' }, start: vi.fn(async () => {}), dismiss: vi.fn() }}>
      <VideosPage />
    </VideoDownloadContext.Provider>,
  );
}

beforeEach(() => {
  resetAsyncDataSnapshots();
  mocks.load.mockReset();
});

describe('VideosPage', () => {
  it('lists the films in order with the featured first card and covers from the stored table', async () => {
    mocks.load.mockResolvedValue(content([film('b', 1, 'nivra_video_pmma_demo_cover'), film('a', 0, 'nivra_hero'), film('c', 2, 'nope')]));
    renderPage();
    expect(await screen.findByText('03部精选影片')).toBeTruthy();
    const cards = Array.from(document.querySelectorAll('.brand-film-card'));
    expect(cards.map((card) => card.querySelector('.brand-film-card__label')!.textContent)).toEqual(['FILM 01', 'FILM 02', 'FILM 03']);
    expect(cards.map((card) => card.querySelector('.brand-film-card__title')!.textContent)).toEqual(['影片 a', '影片 b', '影片 c']);
    expect(cards[0]!.classList.contains('is-featured')).toBe(true);
    expect(cards.map((card) => card.querySelector('img')!.getAttribute('src'))).toEqual([
      '/assets/brand/nivra-hero.jpg',
      '/assets/video/pmma-demo.jpg',
      '/assets/brand/nivra-hero.jpg',
    ]);
  });

  it('opens the player on a card, toggles play with Space, closes on Escape and returns the focus', async () => {
    mocks.load.mockResolvedValue(content([film('a', 0), film('b', 1)]));
    renderPage();
    const card = (await screen.findAllByRole('button', { name: /影片 b/ }))[0]!;
    fireEvent.click(card);
    const dialog = screen.getByRole('dialog', { name: '影片 b' });
    expect(dialog.querySelector('video')!.getAttribute('src')).toBe(`${B}/b/master.mp4`);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭视频' }));
    expect(screen.getByRole('button', { name: '下载视频：影片 b' })).toBeTruthy();
    const video = dialog.querySelector('video')!;
    const pause = vi.spyOn(video, 'pause').mockImplementation(() => {});
    Object.defineProperty(video, 'paused', { configurable: true, get: () => false });
    fireEvent.keyDown(window, { key: ' ' });
    expect(pause).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(card);
  });

  it('fades the video in only after its first frame and offers a restart after a playback error', async () => {
    mocks.load.mockResolvedValue(content([film('a', 0)]));
    renderPage();
    fireEvent.click((await screen.findAllByRole('button', { name: /影片 a/ }))[0]!);
    const video = document.querySelector('video')!;
    expect(video.classList.contains('is-ready')).toBe(false);
    fireEvent.loadedData(video);
    expect(video.classList.contains('is-ready')).toBe(true);
    fireEvent.error(video);
    fireEvent.click(screen.getByRole('button', { name: '视频连接中断，重新播放' }));
    const again = document.querySelector('video')!;
    expect(again).not.toBe(video);
    expect(again.classList.contains('is-ready')).toBe(false);
  });
});
