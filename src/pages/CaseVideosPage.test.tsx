import { act, fireEvent, render, screen, type RenderResult } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { VideoDownloadContext } from '../app/videoDownloadState';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { readPageStateEntry, writePageState } from '../hooks/pageMemory';
import { clearPageMemory } from '../hooks/usePageState';
import type { CaseVideoCatalog, CaseVideoItem } from '../services/caseVideoCatalog';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';

const mocks = vi.hoisted(() => ({ load: vi.fn() }));
vi.mock('./caseVideos/loadCaseVideoPage', () => ({ CASE_VIDEO_MODULES: 'case-videos', loadCaseVideoPage: mocks.load }));

import { CASE_VIDEO_STATE_KEYS, CaseVideosPage } from './CaseVideosPage';

const V = `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases`;
const reel = (id: string, categoryId: string, title = `案例 ${id}`): CaseVideoItem => ({ id, title, categoryId, videoUrl: `${V}/${id}/master.mp4`, sourceOrder: 0 });

// 120 kitchen reels, 3 bedroom reels, and a category without reels.
const catalog: CaseVideoCatalog = {
  schemaVersion: 2,
  categories: [
    { id: 'kitchen', title: '厨房空间', sourceOrder: 0 },
    { id: 'bedroom', title: '卧室收纳', sourceOrder: 1 },
    { id: 'commercial', title: '商业空间', sourceOrder: 2 },
  ],
  videos: [
    ...Array.from({ length: 120 }, (_, i) => reel(`k${i}`, 'kitchen', `岛台厨房 ${i}`)),
    reel('b1', 'bedroom', '通顶衣柜'),
    reel('b2', 'bedroom', '步入式衣帽间'),
    reel('b3', 'bedroom', '榻榻米地台'),
  ],
};

// The catalogue (an already settled promise) arrives inside act, so the page's effects have run
// when the test goes on. Waiting outside act (findBy) could return between the render that shows
// the page and its effects: the state subscriptions were not in place yet, a click on a tab went
// unheard, and the late category change then closed the reel (or undid the page) the next click
// had opened.
async function renderPage() {
  let view!: RenderResult;
  await act(async () => {
    view = render(
      <MemoryRouter initialEntries={['/case-videos']}>
        <VideoDownloadContext.Provider value={{ state: { phase: 'idle' }, start: vi.fn(async () => {}), dismiss: vi.fn() }}>
          <CaseVideosPage />
        </VideoDownloadContext.Provider>
      </MemoryRouter>,
    );
  });
  screen.getByRole('tablist', { name: '案例视频分类' });
  return view;
}

function storeCategory(id: string) {
  writePageState(CASE_VIDEO_STATE_KEYS.category, id, readPageStateEntry(CASE_VIDEO_STATE_KEYS.category, 'all').generation, 'all');
}

const cards = () => document.querySelectorAll('.case-card').length;
const footer = () => document.querySelector('.case-videos__footer-status')!.textContent;
const scroller = () => document.querySelector<HTMLElement>('.case-videos__scroll')!;
const search = () => screen.getByRole('searchbox', { name: '搜索视频标题' });

beforeEach(() => {
  clearPageMemory();
  resetAsyncDataSnapshots();
  mocks.load.mockReset();
  mocks.load.mockResolvedValue({ catalog, source: 'network' });
});

// Rendering a hundred cards is slow in the test DOM on a busy machine.
describe('CaseVideosPage', { timeout: 60_000 }, () => {
  it('shows the heading summary and a tab per category that has reels', async () => {
    await renderPage();
    expect(document.querySelector('.case-videos__summary')!.textContent).toBe('云端目录已同步 · 123 条案例影像');
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['全部123', '厨房空间120', '卧室收纳3']);
    expect(cards()).toBe(42);
    expect(footer()).toBe('已显示 42 / 123 条案例');
  });

  it('"继续浏览" reveals 36 more and focuses the first new card', async () => {
    await renderPage();
    fireEvent.click(screen.getByRole('tab', { name: /厨房空间/ }));
    fireEvent.click(screen.getByRole('button', { name: '继续浏览' }));
    expect(footer()).toBe('已显示 78 / 120 条案例');
    expect(cards()).toBe(78);
    expect(document.activeElement).toBe(document.querySelector('.case-card[data-index="42"]'));
    fireEvent.click(screen.getByRole('button', { name: '继续浏览' }));
    fireEvent.click(screen.getByRole('button', { name: '继续浏览' }));
    expect(footer()).toBe('已显示全部 120 条案例');
    expect(screen.queryByRole('button', { name: '继续浏览' })).toBeNull();
  });

  it('typing or clearing a search returns to 42 cards at the top', async () => {
    await renderPage();
    fireEvent.click(screen.getByRole('button', { name: '继续浏览' }));
    scroller().scrollTop = 900;
    fireEvent.change(search(), { target: { value: '  岛台 ' } });
    expect(footer()).toBe('已显示 42 / 120 条案例');
    expect(scroller().scrollTop).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: '继续浏览' }));
    scroller().scrollTop = 500;
    fireEvent.click(screen.getByRole('button', { name: '清除搜索' }));
    expect(footer()).toBe('已显示 42 / 123 条案例');
    expect(scroller().scrollTop).toBe(0);
  });

  it('keeps a stored category without reels selected with the empty message; an unknown one returns to all', async () => {
    storeCategory('commercial');
    const view = await renderPage();
    expect(screen.getByText('没有找到匹配的视频')).toBeTruthy();
    expect(screen.getByText('换一个分类或关键词继续查看。')).toBeTruthy();
    view.unmount();
    storeCategory('gone');
    await renderPage();
    expect(screen.getByRole('tab', { name: /全部/ }).getAttribute('aria-selected')).toBe('true');
    expect(cards()).toBe(42);
  });

  it('plays the frozen list from the chosen card and returns focus and scroll position on close', async () => {
    await renderPage();
    fireEvent.click(screen.getByRole('tab', { name: /卧室收纳/ }));
    scroller().scrollTop = 120;
    const card = document.querySelector<HTMLButtonElement>('.case-card[data-index="1"]')!;
    fireEvent.click(card);
    expect(screen.getByRole('dialog', { name: '步入式衣帽间' })).toBeTruthy();
    expect(document.querySelector('.case-reel__position')!.textContent).toBe('卧室收纳 · 02 / 03');
    scroller().scrollTop = 0;
    act(() => {
      fireEvent.keyDown(window, { key: 'Escape' });
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(card);
    expect(scroller().scrollTop).toBe(120);
  });

  it('shows the failure with a retry when the catalogue cannot be loaded', async () => {
    mocks.load.mockReset();
    mocks.load.mockRejectedValueOnce(new Error('远程目录暂时无法载入')).mockResolvedValue({ catalog, source: 'network' });
    render(
      <MemoryRouter>
        <CaseVideosPage />
      </MemoryRouter>,
    );
    expect(await screen.findByText('案例视频暂时无法打开')).toBeTruthy();
    expect(screen.getByText('远程目录暂时无法载入')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重新同步' }));
    await screen.findByRole('tablist', { name: '案例视频分类' });
  });
});
