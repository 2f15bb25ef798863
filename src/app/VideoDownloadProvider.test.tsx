import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VideoDownloadButton } from '../components/downloads/VideoDownloadButton';
import { installFakeHost } from '../test/fakeHost';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';
import { VIDEO_DOWNLOAD_PROGRESS_EVENT } from '../services/videoDownload';
import { VideoDownloadProvider, useVideoDownload } from './VideoDownloadProvider';
import { videoDownloadErrorText, videoDownloadProgressText } from './videoDownloadState';

const FILM = `${NIVRA_STATIC_ORIGIN}/nivra/videos/brand/intro/master.mp4`;
const CASE = `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases/c1/master.mp4`;

/** A host whose `download_video` calls the test settles one by one. */
function installControlledHost() {
  const calls: Array<{ downloadId: string; resolve(value: unknown): void; reject(reason: unknown): void }> = [];
  const host = installFakeHost({
    invoke: (_command, args) =>
      new Promise((resolve, reject) => calls.push({ downloadId: String(args?.downloadId), resolve, reject })),
  });
  const last = () => calls[calls.length - 1]!;
  return {
    host,
    calls,
    progress(payload: Record<string, unknown>) {
      act(() => host.emit(VIDEO_DOWNLOAD_PROGRESS_EVENT, { downloadId: last().downloadId, ...payload }));
    },
    async settle(value: unknown) {
      await act(async () => last().resolve(value));
    },
    async fail(reason: unknown) {
      await act(async () => last().reject(reason));
    },
  };
}

function Page() {
  return (
    <VideoDownloadProvider>
      <VideoDownloadButton url={FILM} title="品牌宣传片" variant="label" className="page-action" />
      <VideoDownloadButton url={CASE} title="案例：现代客厅" />
    </VideoDownloadProvider>
  );
}

const notice = () => document.querySelector('.video-download-notice');

describe('progress and error texts', () => {
  it.each([
    [undefined, '正在下载视频'],
    [{ downloadedBytes: 0 }, '正在下载视频'],
    [{ downloadedBytes: 1572864 }, '正在下载 1.5 MB'],
    [{ downloadedBytes: 5, totalBytes: 10, percentage: 49.6 }, '正在下载 50%'],
    [{ downloadedBytes: 0, totalBytes: 10, percentage: 0 }, '正在下载 0%'],
  ])('%j reads %s', (progress, text) => {
    expect(videoDownloadProgressText(progress)).toBe(text);
  });

  it.each([
    ['视频连接失败：timeout', '视频连接失败：timeout'],
    ['  ', '视频保存失败，请检查网络后重试'],
    [new Error('写入视频失败：No space left on device'), '写入视频失败：No space left on device'],
    [new Error(' '), '视频保存失败，请检查网络后重试'],
    [{ message: 'not an error' }, '视频保存失败，请检查网络后重试'],
  ])('a failure %j shows %s', (failure, text) => {
    expect(videoDownloadErrorText(failure)).toBe(text);
  });
});

describe('VideoDownloadProvider', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('goes through choosing, downloading and succeeded, then clears itself after 6 s', async () => {
    const control = installControlledHost();
    render(<Page />);
    const film = screen.getByRole('button', { name: '下载视频：品牌宣传片' });
    expect(film.className).toBe('video-download-button is-label page-action');
    expect(screen.getByRole('button', { name: '下载视频：案例：现代客厅' }).className).toBe('video-download-button is-icon');
    expect(notice()).toBeNull();

    fireEvent.click(film);
    expect(screen.getByRole('status').textContent).toBe('请选择保存位置品牌宣传片');
    expect(screen.getByRole('button', { name: '选择保存位置：品牌宣传片' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: '已有视频正在下载：案例：现代客厅' })).toHaveProperty('disabled', true);
    expect(film.querySelector('.video-download-spinner')).not.toBeNull();
    expect(screen.getByRole('button', { name: /案例/ }).querySelector('.video-download-spinner')).toBeNull();
    expect(screen.getByRole('status').getAttribute('aria-live')).toBe('polite');
    expect(screen.queryByRole('button', { name: '关闭下载提示' })).toBeNull();

    control.progress({ downloadedBytes: 1048576, totalBytes: null, percentage: null });
    expect(screen.getByRole('status').textContent).toBe('正在下载 1.0 MB请保持客户端运行，下载完成后会自动保存');
    control.progress({ downloadedBytes: 1572864, totalBytes: 3145728, percentage: 50 });
    expect(screen.getByRole('button', { name: '正在下载 50%：品牌宣传片' })).toBeDefined();

    await control.settle({ cancelled: false, fileName: '品牌宣传片.mp4' });
    expect(screen.getByRole('status').textContent).toBe('视频已保存品牌宣传片.mp4');
    expect(notice()?.classList.contains('is-succeeded')).toBe(true);
    expect(screen.getByRole('button', { name: '下载视频：品牌宣传片' })).toHaveProperty('disabled', false);

    await act(async () => vi.advanceTimersByTime(5999));
    expect(notice()).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(notice()).toBeNull();
  });

  it('a closed save dialog returns to idle without a notice', async () => {
    const control = installControlledHost();
    render(<Page />);
    fireEvent.click(screen.getByRole('button', { name: '下载视频：品牌宣传片' }));
    await control.settle({ cancelled: true, fileName: null });
    expect(notice()).toBeNull();
    expect(screen.getByRole('button', { name: '下载视频：案例：现代客厅' })).toHaveProperty('disabled', false);
  });

  it('shows the title when the host names no file', async () => {
    const control = installControlledHost();
    render(<Page />);
    fireEvent.click(screen.getByRole('button', { name: '下载视频：品牌宣传片' }));
    await control.settle({ cancelled: false, fileName: null });
    expect(screen.getByRole('status').textContent).toBe('视频已保存品牌宣传片');
  });

  it('a failure is an assertive alert with the host text and a close button', async () => {
    const control = installControlledHost();
    render(<Page />);
    fireEvent.click(screen.getByRole('button', { name: '下载视频：案例：现代客厅' }));
    await control.fail(new Error('视频服务器返回异常（503）'));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('视频保存失败视频服务器返回异常（503）');
    expect(alert.getAttribute('aria-live')).toBe('assertive');
    expect(alert.classList.contains('is-failed')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '关闭下载提示' }));
    expect(notice()).toBeNull();
  });

  it('vetting failures reach the notice too, without a host call', async () => {
    const control = installControlledHost();
    function Live() {
      return (
        <VideoDownloadProvider>
          <VideoDownloadButton url={`${NIVRA_STATIC_ORIGIN}/nivra/videos/cases/live/index.m3u8`} title="直播" />
        </VideoDownloadProvider>
      );
    }
    render(<Live />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '下载视频：直播' })));
    expect(screen.getByRole('alert').textContent).toBe('视频保存失败仅支持保存品牌、案例与教学视频，实时直播不提供下载');
    expect(control.host.invoke).not.toHaveBeenCalled();
  });

  it('runs one download at a time and ignores further starts', async () => {
    const control = installControlledHost();
    let tracker: ReturnType<typeof useVideoDownload> = null;
    function Grab() {
      tracker = useVideoDownload();
      return null;
    }
    render(
      <VideoDownloadProvider>
        <VideoDownloadButton url={FILM} title="品牌宣传片" />
        <VideoDownloadButton url={CASE} title="案例" />
        <Grab />
      </VideoDownloadProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: '下载视频：品牌宣传片' }));
    fireEvent.click(screen.getByRole('button', { name: '已有视频正在下载：案例' }));
    let second: Promise<void> | undefined;
    await act(async () => {
      second = tracker!.start(CASE, '案例');
    });
    await expect(second).resolves.toBeUndefined();
    expect(control.calls).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toBe('请选择保存位置品牌宣传片');

    await control.settle({ cancelled: true });
    await act(async () => {
      second = tracker!.start(CASE, '案例');
    });
    expect(control.calls).toHaveLength(2);
  });

  it('a new download keeps its notice when the earlier dismiss timer runs out', async () => {
    const control = installControlledHost();
    render(<Page />);
    fireEvent.click(screen.getByRole('button', { name: '下载视频：品牌宣传片' }));
    await control.settle({ cancelled: false, fileName: 'a.mp4' });
    await act(async () => vi.advanceTimersByTime(3000));
    fireEvent.click(screen.getByRole('button', { name: '下载视频：案例：现代客厅' }));
    await act(async () => vi.advanceTimersByTime(10000));
    expect(screen.getByRole('status').textContent).toBe('请选择保存位置案例：现代客厅');
    // Closing is not offered while it runs; the tracker's dismiss does nothing then either.
    expect(screen.queryByRole('button', { name: '关闭下载提示' })).toBeNull();
  });

  it('clears its timer when it unmounts', async () => {
    const control = installControlledHost();
    const view = render(<Page />);
    fireEvent.click(screen.getByRole('button', { name: '下载视频：品牌宣传片' }));
    await control.settle({ cancelled: false, fileName: 'a.mp4' });
    expect(vi.getTimerCount()).toBe(1);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('VideoDownloadButton', () => {
  it('must stand inside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<VideoDownloadButton url={FILM} title="x" />)).toThrow(
      'VideoDownloadButton must be used inside VideoDownloadProvider',
    );
  });
});
