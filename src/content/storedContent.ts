// The content files stored with the UI ("/content/…"): a snapshot of the brand's general content
// that pages show on a device that has never reached the content service. They are served with
// the rest of the UI, so they are read with the web view's own fetch (not the HTTP bridge), from
// the browser cache when possible, and at most once per page: the first read's promise, success or
// failure, answers every later read until the page reloads.

import { ServiceError } from '../services/errors';

export const STORED_CONTENT_PATHS = {
  products: '/content/products.json',
  documents: '/content/documents.json',
  videos: '/content/videos.json',
  legacyCases: '/content/legacy-cases.json',
} as const;

const reads = new Map<string, Promise<unknown>>();

async function fetchStoredContent(path: string): Promise<unknown> {
  const response = await fetch(path, { cache: 'force-cache' });
  if (!response.ok) {
    await response.body?.cancel().catch(() => {});
    throw new ServiceError('service_unavailable', `内容载入失败（${response.status}）`, { status: response.status });
  }
  try {
    return (await response.json()) as unknown;
  } catch (error) {
    throw new ServiceError('bad_response', '内容格式无效', { cause: error });
  }
}

/** The parsed JSON of a stored content file (a path below the UI root, e.g. "/content/videos.json"). */
export function readStoredContent(path: string): Promise<unknown> {
  let read = reads.get(path);
  if (!read) {
    read = fetchStoredContent(path);
    reads.set(path, read);
  }
  return read;
}

/**
 * A value derived once from stored files, shared like the reads themselves: every caller gets the
 * same promise and therefore the same object, which pages compare by identity.
 */
export function storedOnce<T>(derive: () => Promise<T>): () => Promise<T> {
  let derived: Promise<T> | null = null;
  return () => {
    derived ??= derive();
    return derived;
  };
}

