// The caches the UI keeps on this machine, as the profile page measures and clears them: the web
// view's cache storage, the IndexedDB cache, cache keys in local storage and the host's store file.
// The session record and the theme are never touched.

import { hostStore, isHostRuntime } from './hostBridge';
import { CACHE_DATABASE_NAME, CACHE_OBJECT_STORE_NAME, DESKTOP_CACHE_STORE_FILENAME } from './runtime';

/** Local-storage keys that hold cached content. */
export const CACHE_KEY_PREFIXES = Object.freeze(['nivra.desktop:', 'catalog:', 'nivra.cache:']);
/** Appearance keys kept through a clearing. */
export const PRESERVED_THEME_KEYS = Object.freeze(['nivra.desktop.theme', 'nivra.appearance.mode', 'nivra.theme']);

/** Usage in bytes as the web view estimates it; null when it offers no estimate or the estimate fails. */
export async function estimateCacheUsage(): Promise<number | null> {
  const storage = (globalThis as { navigator?: Navigator }).navigator?.storage;
  if (!storage || typeof storage.estimate !== 'function') return null;
  try {
    const estimate = await storage.estimate();
    return typeof estimate.usage === 'number' ? estimate.usage : Number.NaN;
  } catch {
    return null;
  }
}

/** "1.5 KB", "20 MB", "512 B"; null for a usage that is absent, not finite or not positive. */
export function formatCacheSize(bytes: number | null | undefined): string | null {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes <= 0) return null;
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value >= 10 || unit === 0 ? 0 : 1;
  return `${value.toFixed(digits)} ${units[unit]}`;
}

async function clearCacheStorage(): Promise<void> {
  const caches = (globalThis as { caches?: CacheStorage }).caches;
  if (!caches) return;
  const names = await caches.keys();
  await Promise.all(names.map((name) => caches.delete(name).catch(() => false)));
}

function clearIndexedDbCache(): Promise<void> {
  const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  if (!factory) return Promise.resolve();
  return new Promise<void>((resolve) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(CACHE_DATABASE_NAME, 1);
    } catch {
      resolve();
      return;
    }
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(CACHE_OBJECT_STORE_NAME)) {
        request.result.createObjectStore(CACHE_OBJECT_STORE_NAME);
      }
    };
    // Any failure counts as done: there is nothing more this page can clear there.
    request.onerror = () => resolve();
    request.onblocked = () => resolve();
    request.onsuccess = () => {
      const database = request.result;
      try {
        const transaction = database.transaction(CACHE_OBJECT_STORE_NAME, 'readwrite');
        transaction.objectStore(CACHE_OBJECT_STORE_NAME).clear();
        transaction.oncomplete = transaction.onerror = transaction.onabort = () => {
          database.close();
          resolve();
        };
      } catch {
        database.close();
        resolve();
      }
    };
  });
}

function clearLocalStorageCache(): void {
  try {
    const storage = globalThis.localStorage;
    if (!storage) return;
    const kept = PRESERVED_THEME_KEYS.map((key) => [key, storage.getItem(key)] as const);
    const doomed: string[] = [];
    for (let i = 0; i < storage.length; i += 1) {
      const key = storage.key(i);
      if (key !== null && CACHE_KEY_PREFIXES.some((prefix) => key.startsWith(prefix))) doomed.push(key);
    }
    for (const key of doomed) storage.removeItem(key);
    for (const [key, value] of kept) if (value !== null) storage.setItem(key, value);
  } catch {
    // storage errors are ignored
  }
}

async function clearHostStoreFile(): Promise<void> {
  if (!isHostRuntime()) return;
  try {
    await hostStore.load(DESKTOP_CACHE_STORE_FILENAME, { defaults: {}, autoSave: false });
    await hostStore.clear(DESKTOP_CACHE_STORE_FILENAME);
    await hostStore.save(DESKTOP_CACHE_STORE_FILENAME);
  } catch {
    // failures are ignored, as for the other stores
  }
}

/** Empties every cache in order; rejects only when the cache storage itself cannot be listed. */
export async function clearLocalCaches(): Promise<void> {
  await clearCacheStorage();
  await clearIndexedDbCache();
  clearLocalStorageCache();
  await clearHostStoreFile();
}
