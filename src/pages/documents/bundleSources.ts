// Where a page bundle's manifest and images come from: an inline manifest or a stored manifest
// file; public images under the bundle's base, private ones as object URLs of protected assets.

import { decodePageManifest, DOCUMENT_TEXT, type ManagedDocument, type PageManifest } from '../../content/documents';
import { readStoredContent } from '../../content/storedContent';
import { CONTENT_PAGE_IMAGE_MAX_BYTES, fetchPrivateContentAsset } from '../../services/contentAssets';

export const BUNDLE_TEXT = {
  unpublished: '分页资料尚未发布',
  manifestFailed: '分页清单读取失败',
  manifestIncomplete: '分页清单格式不完整',
  imageFormat: '分页图片格式无效',
  privateImageFailed: '受保护分页图片暂时无法读取，请重试。',
} as const;

/** Stored manifests lie with the UI's stored documents, nowhere else. */
const STORED_MANIFEST_PREFIX = '/content/documents/';

export function isStoredManifestPath(path: string): boolean {
  return path.startsWith(STORED_MANIFEST_PREFIX) && !path.includes('..') && !path.includes('?') && !path.includes('#') && !path.includes('\\');
}

/** A manifest names both patterns and at least one spread and one page. */
function hasPagesAndPatterns(raw: unknown): boolean {
  if (typeof raw !== 'object' || raw === null) return false;
  const { pagePattern, thumbnailPattern, spreadCount, singlePageCount } = raw as Record<string, unknown>;
  const given = (pattern: unknown) => typeof pattern === 'string' && pattern !== '';
  const atLeastOne = (value: unknown) => typeof value === 'number' && value >= 1;
  return given(pagePattern) && given(thumbnailPattern) && atLeastOne(spreadCount) && atLeastOne(singlePageCount);
}

/** The bundle's manifest, or an error with the reader's message. */
export async function loadBundleManifest(document: Pick<ManagedDocument, 'access' | 'source'>): Promise<PageManifest> {
  const { source } = document;
  if (source.manifest) return source.manifest;
  const path = source.localUrl;
  if (document.access !== 'PUBLIC_PRESENTATION' || !path || !isStoredManifestPath(path)) throw new Error(BUNDLE_TEXT.unpublished);
  let raw: unknown;
  try {
    raw = await readStoredContent(path);
  } catch {
    throw new Error(BUNDLE_TEXT.manifestFailed);
  }
  if (!hasPagesAndPatterns(raw)) throw new Error(BUNDLE_TEXT.manifestIncomplete);
  try {
    return decodePageManifest(raw);
  } catch (error) {
    if (error instanceof Error && error.message === DOCUMENT_TEXT.invalidPagePattern) throw error;
    throw new Error(BUNDLE_TEXT.manifestIncomplete);
  }
}

/** A protected page image as a blob that is certainly an image. */
export async function fetchPrivatePageImage(assetId: string): Promise<Blob> {
  let blob: Blob;
  try {
    blob = await fetchPrivateContentAsset(assetId, '', CONTENT_PAGE_IMAGE_MAX_BYTES);
  } catch {
    throw new Error(BUNDLE_TEXT.privateImageFailed);
  }
  if (!blob.type.toLowerCase().startsWith('image/')) throw new Error(BUNDLE_TEXT.imageFormat);
  return blob;
}

export const PROGRESS_KEY_PREFIX = 'nivra.document.progress.';

export function readProgress(documentId: string): number | null {
  try {
    const raw = window.localStorage.getItem(PROGRESS_KEY_PREFIX + documentId);
    if (raw === null || !/^\d+$/.test(raw)) return null;
    return Number(raw);
  } catch {
    return null;
  }
}

export function writeProgress(documentId: string, page: number): void {
  try {
    window.localStorage.setItem(PROGRESS_KEY_PREFIX + documentId, String(page));
  } catch {
    // A full or refused storage only loses the remembered page.
  }
}

/** The zero-based page a one-based `page` parameter asks for, or null when it is absent, 0 or not a number. */
export function requestedPage(parameter: string | null): number | null {
  if (parameter === null || !/^\d+$/.test(parameter.trim())) return null;
  const value = Number(parameter.trim());
  return value > 0 && Number.isSafeInteger(value) ? value - 1 : null;
}
