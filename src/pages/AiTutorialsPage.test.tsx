import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VideoDownloadProvider } from '../app/VideoDownloadProvider';
import { clearPageMemory } from '../hooks/pageMemory';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { normalizedCatalog, type AiTutorialCatalogResult } from '../services/aiTutorials';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';

const load = vi.hoisted(() => vi.fn<() => Promise<AiTutorialCatalogResult>>());
vi.mock('../services/aiTutorials', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/aiTutorials')>()),
  loadAiTutorialCatalog: load,
}));

const { AiTutorialsPage } = await import('./AiTutorialsPage');

const media = (id: string, file: string) => `${NIVRA_STATIC_ORIGIN}/nivra/videos/ai-tutorials/2026-08-20/${id}/${file}`;
const course = (id: string, platformId: string, title: string, sourceOrder: number, tags: string[] = []) => ({
  id,
  platformId,
  title,
  summary: `${title}的简介`,
  coverUrl: media(id, 'poster.jpg'),
  videoUrl: media(id, 'master.mp4'),
  durationSeconds: 125,
  aspectRatio: 0.5625,
  pixelWidth: 720,
  pixelHeight: 1280,
  sourceOrder,
  tags,
});

const catalog = normalizedCatalog({
  schemaVersion: 1,
  updatedAt: '2026-08-20T10:00:00+08:00',
  title: 'NIVRA AI 学习中心',
  categories: [
    { id: 'pai-design', title: '派设计', sourceOrder: 1 },
    { id: 'general', title: '通用技巧', sourceOrder: 2 },
    { id: 'dreamer', title: '梦享家', sourceOrder: 3 },
  ],
  videos: [
    course('a', 'pai-design', 'AI 快速出图', 1, ['快速出图', '软装搭配', '材质', '第四个']),
    course('b', 'general', 'AI 方案汇报', 2),
  ],
});

function renderPage() {
  return render(
    <VideoDownloadProvider>
      <MemoryRouter>
        <AiTutorialsPage />
      </MemoryRouter>
    </VideoDownloadProvider>,
  );
}

const titles = () => screen.queryAllByText(/^AI (快速出图|方案汇报)$/).map((node) => node.textContent);

describe('AiTutorialsPage', () => {
  afterEach(() => {
    load.mockReset();
    resetAsyncDataSnapshots();
    clearPageMemory();
  });

  it('filters by topic, says when a topic has no course, and marks offline courses', async () => {
    load.mockResolvedValue({ data: catalog, source: 'fallback' });
    renderPage();
    expect(await screen.findByText('离线课程可用')).toBeTruthy();
    expect(titles()).toEqual(['AI 快速出图', 'AI 方案汇报']);
    // The first three tags only, and the running index with two digits.
    expect(screen.queryByText('第四个')).toBeNull();
    expect(screen.getByText('02')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '通用技巧' }));
    expect(titles()).toEqual(['AI 方案汇报']);
    fireEvent.click(screen.getByRole('button', { name: '梦享家' }));
    expect(screen.getByText('当前主题暂无课程')).toBeTruthy();
  }, 30_000);

  it('plays a course in a dialog that offers the download and closes on Escape', async () => {
    load.mockResolvedValue({ data: catalog, source: 'network' });
    renderPage();
    fireEvent.click(await screen.findByRole('button', { name: /AI 方案汇报/ }));
    const dialog = screen.getByRole('dialog', { name: 'AI 方案汇报' });
    const video = dialog.querySelector('video')!;
    expect(video.getAttribute('src')).toBe(media('b', 'master.mp4'));
    expect(video.getAttribute('poster')).toBe(media('b', 'poster.jpg'));
    expect(dialog.textContent).toContain('2:05');
    expect(dialog.textContent).toContain('720 × 1280');
    expect(screen.getByRole('button', { name: '下载视频：AI 方案汇报' })).toBeTruthy();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('关闭课程');

    fireEvent.error(video);
    expect(screen.getByRole('alert').textContent).toBe('视频暂时无法播放请检查网络后重新打开课程。');

    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    // A course opened again starts without the failure.
    fireEvent.click(screen.getByRole('button', { name: /AI 方案汇报/ }));
    expect(screen.getByRole('dialog').querySelector('video')).toBeTruthy();
  }, 30_000);

  it('shows the unavailable catalogue with a retry', async () => {
    load.mockRejectedValueOnce(new Error('offline'));
    renderPage();
    expect(await screen.findByText('课程目录暂时不可用')).toBeTruthy();
    load.mockResolvedValue({ data: catalog, source: 'cache' });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '重试' })));
    expect(await screen.findByText('课程目录就绪')).toBeTruthy();
  }, 30_000);
});
