import { describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { ServiceError } from './errors';
import { downloadImage, suggestedImageFilename, IMAGE_DOWNLOAD_PROGRESS_EVENT } from './imageDownload';
import { NIVRA_STATIC_ORIGIN } from './trustedUrls';

const CDN = NIVRA_STATIC_ORIGIN;
const GALLERY = `${CDN}/nivra/picture-gallery/2026-08-04-v1/originals/ab/`;
const SHA = 'ab'.repeat(32);

describe('suggestedImageFilename', () => {
  it.each([
    ['title and id', '现代客厅', 'case-01', `${GALLERY}a.jpg`, '现代客厅-case-01.jpg'],
    ['only dots and spaces, empty id, .PNG', ' . .. ', '', `${GALLERY}a.PNG`, '尼芙拉展厅图片.png'],
    ['reserved characters', 'a/b:c*d?"', '', `${GALLERY}a.webp`, 'abcd.webp'],
    ['trailing dots', '样板间...', 'x', `${GALLERY}a.jpeg`, '样板间-x.jpeg'],
    ['NFKC folds full-width forms', 'ＡＢＣ１２３', 'ｉｄ', `${GALLERY}a.gif`, 'ABC123-id.gif'],
    ['control characters', 'a\u0000b\u001fc', 'i\td', `${GALLERY}a.jpg`, 'abc-id.jpg'],
    ['unknown extension', '图', '', `${GALLERY}a.bmp`, '图.jpg'],
    ['length limits count characters', '😀'.repeat(80), '9'.repeat(40), `${GALLERY}a.jpg`, `${'😀'.repeat(72)}-${'9'.repeat(28)}.jpg`],
  ])('%s', (_case, title, sourceId, url, expected) => {
    expect(suggestedImageFilename(title, sourceId, url)).toBe(expected);
  });
});

async function failure(promise: Promise<unknown>): Promise<ServiceError> {
  const error = await promise.then(
    () => null,
    (reason: unknown) => reason,
  );
  expect(error).toBeInstanceOf(ServiceError);
  return error as ServiceError;
}

describe('downloadImage', () => {
  it('refuses outside the desktop host', async () => {
    const error = await failure(downloadImage({ url: `${GALLERY}a.jpg`, title: 't', sourceId: 's', sha256: SHA }));
    expect([error.code, error.message]).toEqual(['service_unavailable', '请在尼芙拉桌面客户端中保存图片']);
  });

  it.each([
    ['an image-processing query', `${GALLERY}a.jpg?x-oss-process=image/resize,w_800`],
    ['an empty query', `${GALLERY}a.jpg?`],
    ['a fragment', `${GALLERY}a.jpg#x`],
    ['a .bmp file', `${GALLERY}a.bmp`],
    ['no extension', `${GALLERY}a`],
    ['a video folder', `${CDN}/nivra/videos/brand/a.jpg`],
    ['another host', 'https://images.example.com/nivra/picture-gallery/a.jpg'],
  ])('refuses %s before asking the host', async (_case, url) => {
    const host = installFakeHost();
    const error = await failure(downloadImage({ url, title: 't', sourceId: 's', sha256: SHA }));
    expect([error.code, error.message]).toEqual(['untrusted_url', '仅支持保存智慧展厅中的科朗德原图']);
    expect(host.invoke).not.toHaveBeenCalled();
    expect(host.listen).not.toHaveBeenCalled();
  });

  it.each([SHA.toUpperCase(), SHA.slice(1), `${SHA.slice(1)}g`, ''])('refuses the digest %j', async (sha256) => {
    const host = installFakeHost();
    const error = await failure(downloadImage({ url: `${GALLERY}a.jpg`, title: 't', sourceId: 's', sha256 }));
    expect([error.code, error.message]).toEqual(['invalid_response', '图片完整性信息无效']);
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it('listens before invoking, forwards only its own progress without nulls, and stops listening', async () => {
    const seen: unknown[] = [];
    const host = installFakeHost({
      invoke: async (_command, args) => {
        const downloadId = args?.downloadId;
        // Events arrive while the command runs, some of another download.
        host.emit(IMAGE_DOWNLOAD_PROGRESS_EVENT, { downloadId, downloadedBytes: 0, totalBytes: 400, percentage: 0 });
        host.emit(IMAGE_DOWNLOAD_PROGRESS_EVENT, { downloadId: 'image_other', downloadedBytes: 9, totalBytes: null, percentage: null });
        host.emit(IMAGE_DOWNLOAD_PROGRESS_EVENT, { downloadId, downloadedBytes: 200, totalBytes: null, percentage: null });
        return { cancelled: false, fileName: '现代客厅-7.jpg' };
      },
    });
    const result = await downloadImage({
      url: `${GALLERY}Photo.JPG`,
      title: '现代客厅',
      sourceId: '7',
      sha256: SHA,
      onProgress: (progress) => seen.push(progress),
    });
    expect(result).toEqual({ cancelled: false, fileName: '现代客厅-7.jpg' });
    expect(seen).toEqual([{ downloadedBytes: 0, totalBytes: 400, percentage: 0 }, { downloadedBytes: 200 }]);
    expect(host.listen.mock.invocationCallOrder[0]).toBeLessThan(host.invoke.mock.invocationCallOrder[0]!);
    expect(host.listen.mock.calls[0]?.[0]).toBe('nivra-image-download-progress');
    const [command, args] = host.invoke.mock.calls[0]!;
    expect(command).toBe('download_image');
    expect(args).toEqual({
      url: `${GALLERY}Photo.JPG`,
      suggestedFilename: '现代客厅-7.jpg',
      downloadId: expect.stringMatching(/^image_\d{13}_[0-9a-f]{32}$/),
      expectedSha256: SHA,
    });
    expect(host.listen.mock.results[0]?.value).toHaveBeenCalledTimes(1);
  });

  it('passes the host failure on unchanged and still stops listening', async () => {
    const host = installFakeHost({ invoke: async () => Promise.reject(new Error('图片完整性校验失败，请重新下载')) });
    await expect(downloadImage({ url: `${GALLERY}a.jpg`, title: 't', sourceId: '', sha256: SHA })).rejects.toThrow(
      /^图片完整性校验失败，请重新下载$/,
    );
    expect(host.listen.mock.results[0]?.value).toHaveBeenCalledTimes(1);
  });

  it('reports a closed dialog as cancelled without a name', async () => {
    installFakeHost({ invoke: async () => ({ cancelled: true, fileName: null }) });
    await expect(downloadImage({ url: `${GALLERY}a.jpg`, title: 't', sourceId: '', sha256: SHA })).resolves.toEqual({
      cancelled: true,
    });
  });

  it('makes a base-36 random part where no UUID generator exists', async () => {
    const host = installFakeHost({ invoke: async () => ({ cancelled: true }) });
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    Object.defineProperty(globalThis.crypto, 'randomUUID', { value: undefined, configurable: true });
    try {
      await downloadImage({ url: `${GALLERY}a.jpg`, title: 't', sourceId: '', sha256: SHA });
    } finally {
      delete (globalThis.crypto as { randomUUID?: unknown }).randomUUID;
    }
    expect(host.invoke.mock.calls[0]?.[1]?.downloadId).toMatch(/^image_\d{13}_i$/);  // 0.5 in base 36 is "0.i"
    expect(typeof globalThis.crypto.randomUUID).toBe('function');
  });
});
