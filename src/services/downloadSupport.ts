// What the image and video download services share: file-name parts, download ids, the host's
// progress events and its result. The host does the saving itself; these only prepare the call
// and translate what comes back.

import { invokeHostCommand, listenHostEvent } from './hostBridge';
import { ServiceError } from './errors';
import { isJsonObject } from './validation';

/** Progress of one download as callers see it (no nulls: unknown values are absent). */
export interface DownloadProgress {
  downloadedBytes: number;
  totalBytes?: number;
  percentage?: number;
}

/** The outcome of one host download: `cancelled` when the save dialog was closed. */
export interface DownloadResult {
  cancelled: boolean;
  fileName?: string;
}

// Characters no file name may hold, and the control characters U+0000–U+001F.
const FORBIDDEN_NAME_CHARACTERS = /[\\/:*?"<>|\u0000-\u001f]/gu;

/**
 * One part of a proposed file name: NFKC-normalised, reserved and control characters removed,
 * trailing dots and spaces dropped, trimmed, and cut to `limit` characters (never inside one).
 */
export function cleanFileNamePart(value: string, limit: number): string {
  const cleaned = value
    .normalize('NFKC')
    .replace(FORBIDDEN_NAME_CHARACTERS, '')
    .replace(/[. ]+$/u, '')
    .trim();
  return Array.from(cleaned).slice(0, limit).join('');
}

/** The lower-case text after the last dot of a URL's path, if that is one of `allowed`. */
export function allowedUrlExtension(url: string, allowed: readonly string[]): string | undefined {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    path = url.split(/[?#]/u, 1)[0] ?? '';
  }
  const dot = path.lastIndexOf('.');
  if (dot < 0) return undefined;
  const extension = path.slice(dot + 1).toLowerCase();
  return allowed.includes(extension) ? extension : undefined;
}

/** "{prefix}_{milliseconds}_{random}": ties the host's progress events to one call. */
export function createDownloadId(prefix: 'image' | 'video'): string {
  const uuid = globalThis.crypto?.randomUUID?.bind(globalThis.crypto);
  const random = uuid ? uuid().replaceAll('-', '') : Math.random().toString(36).slice(2);
  return `${prefix}_${Date.now()}_${random}`;
}

function finiteNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** The progress in a host event when it belongs to `downloadId`, else nothing. */
export function progressForDownload(payload: unknown, downloadId: string): DownloadProgress | undefined {
  if (!isJsonObject(payload) || payload.downloadId !== downloadId) return undefined;
  const downloadedBytes = finiteNumber(payload.downloadedBytes);
  if (downloadedBytes === undefined) return undefined;
  const progress: DownloadProgress = { downloadedBytes };
  const totalBytes = finiteNumber(payload.totalBytes);
  const percentage = finiteNumber(payload.percentage);
  if (totalBytes !== undefined) progress.totalBytes = totalBytes;
  if (percentage !== undefined) progress.percentage = percentage;
  return progress;
}

function downloadResult(value: unknown): DownloadResult {
  if (!isJsonObject(value) || typeof value.cancelled !== 'boolean') {
    throw new ServiceError('bad_response', '桌面客户端返回了无法识别的保存结果', { cause: value });
  }
  const result: DownloadResult = { cancelled: value.cancelled };
  if (typeof value.fileName === 'string') result.fileName = value.fileName;
  return result;
}

/**
 * Subscribes to `event` for this download, invokes `command`, and ends the subscription when the
 * command settles. The subscription is in place before the command starts, so no early progress
 * event is missed. A host failure is passed on with the host's own text.
 */
export async function runHostDownload(
  command: 'download_image' | 'download_video',
  event: string,
  args: { downloadId: string } & Record<string, string>,
  onProgress: ((progress: DownloadProgress) => void) | undefined,
): Promise<DownloadResult> {
  const unlisten = listenHostEvent(event, (payload) => {
    const progress = progressForDownload(payload, args.downloadId);
    if (progress && onProgress) onProgress(progress);
  });
  try {
    return downloadResult(await invokeHostCommand(command, args));
  } finally {
    unlisten();
  }
}
