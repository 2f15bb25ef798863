import { describe, expect, it } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { ServiceError } from './errors';
import { downloadVideo, suggestedVideoFilename, VIDEO_DOWNLOAD_PROGRESS_EVENT } from './videoDownload';
import { NIVRA_STATIC_ORIGIN } from './trustedUrls';

const CDN = NIVRA_STATIC_ORIGIN;

describe('suggestedVideoFilename', () => {
  it.each([
    ['a plain title', '品牌宣传片', `${CDN}/nivra/videos/brand/a/master.mp4`, '品牌宣传片.mp4'],
    ['only dots and spaces', '. . .', `${CDN}/nivra/videos/brand/a/master.MOV`, '尼芙拉视频.mov'],
    ['100 Chinese characters keep 80', '视'.repeat(100), `${CDN}/nivra/videos/cases/a.webm`, `${'视'.repeat(80)}.webm`],
    ['an unknown extension', '片', `${CDN}/nivra/videos/cases/a.avi`, '片.mp4'],
  ])('%s', (_case, title, url, expected) => {
    expect(suggestedVideoFilename(title, url)).toBe(expected);
  });
});

describe('downloadVideo', () => {
  it('refuses outside the desktop host', async () => {
    await expect(downloadVideo({ url: `${CDN}/nivra/videos/brand/a.mp4`, title: 't' })).rejects.toMatchObject({
      code: 'service_unavailable',
      message: '请在尼芙拉桌面客户端中下载视频',
    });
  });

  it.each([
    [`${CDN}/nivra/videos/brand/a/master.mp4`, true],
    [`${CDN}/nivra/videos/cases/a/master.M4V?t=1`, true],
    [`${CDN}/nivra/videos/ai-tutorials/2026/a.webm`, true],
    [`${CDN}/nivra/app-content/media/public/hero.mp4`, true],
    [`${CDN}/nivra/videos/cases/live/index.m3u8`, false],
    [`${CDN}/nivra/videos/cases/live.flv`, false],
    [`${CDN}/nivra/picture-gallery/a.mp4`, false],
    ['https://open.ys7.example/live/cam1.mp4', false],
  ])('vets %s', async (url, accepted) => {
    const host = installFakeHost({ invoke: async () => ({ cancelled: false, fileName: 'x.mp4' }) });
    const outcome = downloadVideo({ url, title: '影片' });
    if (accepted) {
      await expect(outcome).resolves.toEqual({ cancelled: false, fileName: 'x.mp4' });
      expect(host.invoke.mock.calls[0]?.[0]).toBe('download_video');
      expect(host.invoke.mock.calls[0]?.[1]).toEqual({
        url: new URL(url).href,
        suggestedFilename: `影片.${new URL(url).pathname.split('.').pop()!.toLowerCase()}`,
        downloadId: expect.stringMatching(/^video_\d{13}_[0-9a-f]{32}$/),
      });
    } else {
      const error = await outcome.catch((reason: unknown) => reason);
      expect(error).toBeInstanceOf(ServiceError);
      expect(error).toMatchObject({ code: 'untrusted_url', message: '仅支持保存品牌、案例与教学视频，实时直播不提供下载' });
      expect(host.invoke).not.toHaveBeenCalled();
    }
  });

  it('follows only its own download id and never outlives its call', async () => {
    const seen: unknown[] = [];
    const host = installFakeHost({
      invoke: async (_command, args) => {
        host.emit(VIDEO_DOWNLOAD_PROGRESS_EVENT, { downloadId: args?.downloadId, downloadedBytes: 1048576, totalBytes: 2097152, percentage: 50 });
        host.emit(VIDEO_DOWNLOAD_PROGRESS_EVENT, { downloadId: 'video_1_late', downloadedBytes: 5 });
        host.emit(VIDEO_DOWNLOAD_PROGRESS_EVENT, { downloadId: args?.downloadId, downloadedBytes: 'many' });
        throw new Error('视频下载中断：Connection reset by peer');
      },
    });
    await expect(
      downloadVideo({ url: `${CDN}/nivra/videos/cases/a.mp4`, title: 't', onProgress: (p) => seen.push(p) }),
    ).rejects.toThrow('视频下载中断：Connection reset by peer');
    expect(seen).toEqual([{ downloadedBytes: 1048576, totalBytes: 2097152, percentage: 50 }]);
    expect(host.listen.mock.results[0]?.value).toHaveBeenCalledTimes(1);
    host.emit(VIDEO_DOWNLOAD_PROGRESS_EVENT, { downloadId: 'any', downloadedBytes: 1 });
    expect(seen).toHaveLength(1);
  });

  it('refuses a result of the wrong shape', async () => {
    installFakeHost({ invoke: async () => 'saved' });
    await expect(downloadVideo({ url: `${CDN}/nivra/videos/cases/a.mp4`, title: 't' })).rejects.toMatchObject({
      code: 'bad_response',
    });
  });
});
