// The application-wide video download tracker: its state, its context and the texts that the
// notice and the download buttons share.
import { createContext, useContext } from 'react';
import type { VideoDownloadProgress } from '../services/videoDownload';

export type DownloadPhase = 'idle' | 'choosing' | 'downloading' | 'succeeded' | 'failed';

export interface DownloadState {
  phase: DownloadPhase;
  url?: string;
  title?: string;
  fileName?: string;
  progress?: VideoDownloadProgress;
  error?: string;
}

export interface VideoDownloadContextValue {
  state: DownloadState;
  /** Starts saving a video unless one is being saved; resolves when the attempt is over, never rejects. */
  start(url: string, title: string): Promise<void>;
  /** Hides the notice (not while a download runs). */
  dismiss(): void;
}

export const VideoDownloadContext = createContext<VideoDownloadContextValue | null>(null);

/** The tracker, or null outside `VideoDownloadProvider`. */
export function useVideoDownload(): VideoDownloadContextValue | null {
  return useContext(VideoDownloadContext);
}

export const VIDEO_DOWNLOAD_DISMISS_MS = 6000;
export const VIDEO_DOWNLOAD_FAILED_FALLBACK = '视频保存失败，请检查网络后重试';

/** True while a download is under way (the save dialog included). */
export function isDownloadRunning(state: DownloadState): boolean {
  return state.phase === 'choosing' || state.phase === 'downloading';
}

/** "正在下载 {percent}%", "正在下载 {megabytes} MB" or "正在下载视频". */
export function videoDownloadProgressText(progress: VideoDownloadProgress | undefined): string {
  if (progress?.percentage !== undefined) return `正在下载 ${Math.round(progress.percentage)}%`;
  if (progress && progress.downloadedBytes > 0) return `正在下载 ${(progress.downloadedBytes / 1048576).toFixed(1)} MB`;
  return '正在下载视频';
}

/** The text shown for a failed download: the failure's own text when it has one. */
export function videoDownloadErrorText(failure: unknown): string {
  if (typeof failure === 'string' && failure.trim() !== '') return failure;
  if (failure instanceof Error && failure.message.trim() !== '') return failure.message;
  return VIDEO_DOWNLOAD_FAILED_FALLBACK;
}
