import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VideoDownloadContext, type DownloadState } from '../../app/videoDownloadState';
import type { CaseVideoItem } from '../../services/caseVideoCatalog';
import { NIVRA_STATIC_ORIGIN } from '../../services/trustedUrls';
import { CaseReelPlayer, REEL_WHEEL_LOCK_MS } from './CaseReelPlayer';

const V = `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases`;
const reel = (id: string, categoryId = 'kitchen'): CaseVideoItem => ({ id, title: `案例 ${id}`, categoryId, videoUrl: `${V}/${id}/master.mp4`, coverUrl: `${V}/${id}/poster.jpg`, sourceOrder: 0 });
const categories = new Map([['kitchen', '厨房空间']]);

function renderPlayer(videos: CaseVideoItem[], initialIndex = 0, download: DownloadState = { phase: 'idle' }, onClose = vi.fn()) {
  const start = vi.fn(async () => {});
  render(
    <VideoDownloadContext.Provider value={{ state: download, start, dismiss: vi.fn() }}>
      <CaseReelPlayer videos={videos} initialIndex={initialIndex} categoryById={categories} muted={false} onMutedChange={() => {}} onClose={onClose} />
    </VideoDownloadContext.Provider>,
  );
  return { start, onClose };
}

const position = () => document.querySelector('.case-reel__position')!.textContent;
const source = () => document.querySelector('video')!.getAttribute('src');
const key = (name: string) => fireEvent.keyDown(window, { key: name });
const wheel = (deltaY: number) => fireEvent.wheel(document.querySelector('.case-reel')!, { deltaY });

let now = 1_000_000;
beforeEach(() => {
  now = 1_000_000;
  vi.spyOn(Date, 'now').mockImplementation(() => now);
});
afterEach(() => vi.restoreAllMocks());

describe('CaseReelPlayer', () => {
  it('opens on the chosen reel with the focus on its close button; arrows move and wrap', () => {
    renderPlayer([reel('a'), reel('b'), reel('c')], 1);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭播放器' }));
    expect(position()).toBe('厨房空间 · 02 / 03');
    expect(source()).toBe(`${V}/b/master.mp4`);
    key('ArrowDown');
    expect(source()).toBe(`${V}/c/master.mp4`);
    key('ArrowRight');
    expect(position()).toBe('厨房空间 · 01 / 03');
    expect(source()).toBe(`${V}/a/master.mp4`);
    key('ArrowUp');
    key('ArrowLeft');
    expect(source()).toBe(`${V}/b/master.mp4`);
  });

  it('with two reels, next from the second goes to the first', () => {
    renderPlayer([reel('a'), reel('b')], 1);
    fireEvent.click(screen.getByRole('button', { name: '下一个视频' }));
    expect(source()).toBe(`${V}/a/master.mp4`);
  });

  it('ignores small wheel movements and further wheel input for 620 ms after a move', () => {
    renderPlayer([reel('a'), reel('b'), reel('c')]);
    wheel(12);
    expect(source()).toBe(`${V}/a/master.mp4`);
    wheel(40);
    expect(source()).toBe(`${V}/b/master.mp4`);
    now += REEL_WHEEL_LOCK_MS - 1;
    wheel(40);
    expect(source()).toBe(`${V}/b/master.mp4`);
    now += 1;
    wheel(-40);
    expect(source()).toBe(`${V}/a/master.mp4`);
  });

  it('does not move a single reel by arrows, wheel or buttons', () => {
    renderPlayer([reel('only', 'unknown')]);
    key('ArrowDown');
    wheel(100);
    expect(position()).toBe('案例视频 · 01 / 01');
    expect((screen.getByRole('button', { name: '下一个视频' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('closes on Escape and keeps Tab inside the player', () => {
    const { onClose } = renderPlayer([reel('a'), reel('b')]);
    const buttons = Array.from(document.querySelectorAll<HTMLButtonElement>('.case-reel button:not([disabled])'));
    buttons.at(-1)!.focus();
    key('Tab');
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(window, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(buttons.at(-1));
    key('Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('shows the retry button after a playback error and plays the file again in a new element', () => {
    renderPlayer([reel('a')]);
    const first = document.querySelector('video')!;
    fireEvent.error(first);
    fireEvent.click(screen.getByRole('button', { name: '重新连接视频' }));
    const second = document.querySelector('video')!;
    expect(second).not.toBe(first);
    expect(second.getAttribute('src')).toBe(`${V}/a/master.mp4`);
  });

  it.each([
    [{ phase: 'idle' } as DownloadState, '下载视频：案例 a', false],
    [{ phase: 'choosing', url: `${V}/a/master.mp4`, title: '案例 a' } as DownloadState, '选择保存位置：案例 a', true],
    [{ phase: 'downloading', url: `${V}/a/master.mp4`, title: '案例 a', progress: { downloadedBytes: 5, percentage: 49.6 } } as DownloadState, '正在下载 50%：案例 a', true],
    [{ phase: 'downloading', url: `${V}/other/master.mp4`, title: '其他' } as DownloadState, '已有视频正在下载：案例 a', true],
  ])('download button while the tracker is %j', (state, name, disabled) => {
    const { start } = renderPlayer([reel('a')], 0, state);
    const button = screen.getByRole('button', { name }) as HTMLButtonElement;
    expect(button.disabled).toBe(disabled);
    act(() => button.click());
    expect(start).toHaveBeenCalledTimes(disabled ? 0 : 1);
    if (!disabled) expect(start).toHaveBeenCalledWith(`${V}/a/master.mp4`, '案例 a');
  });
});
