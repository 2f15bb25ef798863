// Saving a brand, case or tutorial video through the desktop host. Live camera streams are never
// downloadable: only stored files under the CDN's video folders pass.

import { ServiceError } from './errors';
import { isHostRuntime } from './hostBridge';
import { trustedResourceUrl, type TrustedResourceKind } from './trustedUrls';
import {
  allowedUrlExtension,
  cleanFileNamePart,
  createDownloadId,
  runHostDownload,
  type DownloadProgress,
  type DownloadResult,
} from './downloadSupport';

export type VideoDownloadProgress = DownloadProgress;
export type VideoDownloadResult = DownloadResult;

export interface VideoDownloadRequest {
  url: string;
  title: string;
  onProgress?: (progress: VideoDownloadProgress) => void;
}

export const VIDEO_DOWNLOAD_PROGRESS_EVENT = 'nivra-video-download-progress';
export const VIDEO_FILE_EXTENSIONS: readonly string[] = Object.freeze(['mp4', 'm4v', 'mov', 'webm']);
export const DEFAULT_VIDEO_FILE_STEM = '尼芙拉视频';

const VIDEO_KINDS: readonly TrustedResourceKind[] = ['brand-video', 'case-video', 'ai-tutorial'];
const UNTRUSTED_VIDEO_MESSAGE = '仅支持保存品牌、案例与教学视频，实时直播不提供下载';

/** "{title}.{ext}" with the title cleaned (80 characters); the default stem when it is empty. */
export function suggestedVideoFilename(title: string, url: string): string {
  const titlePart = cleanFileNamePart(title, 80) || DEFAULT_VIDEO_FILE_STEM;
  return `${titlePart}.${allowedUrlExtension(url, VIDEO_FILE_EXTENSIONS) ?? 'mp4'}`;
}

/** A stored video file of a trusted kind, in canonical form, or nothing. */
function vettedVideoUrl(rawUrl: string): URL | null {
  for (const kind of VIDEO_KINDS) {
    const url = trustedResourceUrl(rawUrl, kind);
    if (url) return allowedUrlExtension(url.href, VIDEO_FILE_EXTENSIONS) ? url : null;
  }
  return null;
}

export async function downloadVideo(request: VideoDownloadRequest): Promise<VideoDownloadResult> {
  if (!isHostRuntime()) throw new ServiceError('service_unavailable', '请在尼芙拉桌面客户端中下载视频');
  const url = vettedVideoUrl(request.url);
  if (!url) throw new ServiceError('untrusted_url', UNTRUSTED_VIDEO_MESSAGE);
  return runHostDownload(
    'download_video',
    VIDEO_DOWNLOAD_PROGRESS_EVENT,
    { url: url.href, suggestedFilename: suggestedVideoFilename(request.title, url.href), downloadId: createDownloadId('video') },
    request.onProgress,
  );
}
