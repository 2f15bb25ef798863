// Saving a full-resolution gallery image through the desktop host. The UI only vets the request
// and proposes a file name; the host asks for the destination, downloads, checks the digest and
// moves the file into place.

import { ServiceError } from './errors';
import { isHostRuntime } from './hostBridge';
import { trustedResourceUrl } from './trustedUrls';
import {
  allowedUrlExtension,
  cleanFileNamePart,
  createDownloadId,
  runHostDownload,
  type DownloadProgress,
  type DownloadResult,
} from './downloadSupport';

export type ImageDownloadProgress = DownloadProgress;
export type ImageDownloadResult = DownloadResult;

export interface ImageDownloadRequest {
  url: string;
  title: string;
  sourceId: string;
  /** SHA-256 of the file, 64 lower-case hexadecimal digits. */
  sha256: string;
  onProgress?: (progress: ImageDownloadProgress) => void;
}

export const IMAGE_DOWNLOAD_PROGRESS_EVENT = 'nivra-image-download-progress';
export const IMAGE_FILE_EXTENSIONS: readonly string[] = Object.freeze(['jpg', 'jpeg', 'png', 'gif', 'webp']);
export const DEFAULT_IMAGE_FILE_STEM = '尼芙拉展厅图片';

const UNTRUSTED_IMAGE_MESSAGE = '仅支持保存智慧展厅中的科朗德原图';
const SHA256_HEX = /^[0-9a-f]{64}$/u;

/** "{title}-{sourceId}.{ext}" with both parts cleaned; the default stem when the title is empty. */
export function suggestedImageFilename(title: string, sourceId: string, url: string): string {
  const titlePart = cleanFileNamePart(title, 72) || DEFAULT_IMAGE_FILE_STEM;
  const idPart = cleanFileNamePart(sourceId, 28);
  const extension = allowedUrlExtension(url, IMAGE_FILE_EXTENSIONS) ?? 'jpg';
  return `${titlePart}${idPart ? `-${idPart}` : ''}.${extension}`;
}

/** The plain gallery file (no query at all, an image extension) in canonical form, or nothing. */
function vettedImageUrl(rawUrl: string): URL | null {
  const url = trustedResourceUrl(rawUrl, 'case-gallery-image');
  if (!url || url.search !== '' || rawUrl.includes('?')) return null;
  return allowedUrlExtension(url.href, IMAGE_FILE_EXTENSIONS) ? url : null;
}

export async function downloadImage(request: ImageDownloadRequest): Promise<ImageDownloadResult> {
  if (!isHostRuntime()) throw new ServiceError('service_unavailable', '请在尼芙拉桌面客户端中保存图片');
  const url = vettedImageUrl(request.url);
  if (!url) throw new ServiceError('untrusted_url', UNTRUSTED_IMAGE_MESSAGE);
  if (!SHA256_HEX.test(request.sha256)) throw new ServiceError('invalid_response', '图片完整性信息无效');
  const downloadId = createDownloadId('image');
  return runHostDownload(
    'download_image',
    IMAGE_DOWNLOAD_PROGRESS_EVENT,
    {
      url: url.href,
      suggestedFilename: suggestedImageFilename(request.title, request.sourceId, url.href),
      downloadId,
      expectedSha256: request.sha256,
    },
    request.onProgress,
  );
}
