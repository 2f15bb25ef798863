// Versioned JSON catalogues on the content CDN (the case gallery and the case videos). A
// repository fetches its catalogue, validates it, keeps the last good copy in the runtime's
// persistent cache and serves that copy when the network fails.

import { ServiceError } from './errors';
import { createRequestAbortContext, mapNetworkError, readResponseText } from './http';
import type { CacheAdapter, FetchFunction, RuntimeAdapter } from './runtime';
import { CASE_GALLERY_CATALOG_URL, CASE_VIDEO_CATALOG_URL, NIVRA_CONTENT_VERSION, isTrustedCatalogUrl, trustedResourceUrl } from './trustedUrls';
import { isJsonObject, parseJson } from './validation';
import { decodeCaseGalleryCatalog, type CaseGalleryCatalog } from './caseGalleryCatalog';
import { decodeCaseVideoCatalog, type CaseVideoCatalog } from './caseVideoCatalog';

export type CatalogLoadingStrategy = 'cache-first' | 'network-first';
export type CatalogSource = 'network' | 'cache' | 'stale-cache';

export interface CatalogLoadResult<T> {
  data: T;
  source: CatalogSource;
  /** When the copy was downloaded. */
  cachedAt: Date;
  etag?: string;
  lastModified?: string;
}

export interface CatalogLoadOptions {
  /** Ask the network even when a fresh stored copy exists. */
  forceRefresh?: boolean;
  /** The caller's cancellation; a load with a signal always runs by itself. */
  signal?: AbortSignal;
}

export interface RemoteCatalogRepositoryOptions<T> {
  url: string;
  cacheKey: string;
  cache: CacheAdapter;
  decode: (value: unknown) => T;
  fetch?: FetchFunction;
  now?: () => Date;
  /** 8 MiB unless given. */
  maximumBytes?: number;
  /** 45 s unless given. */
  timeoutMs?: number;
  /** Unlimited unless given. */
  maximumCacheAgeMs?: number;
  strategy?: CatalogLoadingStrategy;
}

/** The stored form of a catalogue: the response text exactly as received, with its validators. */
interface CachedCatalogRecord {
  recordVersion: 1;
  url: string;
  cachedAt: string;
  payload: string;
  etag?: string;
  lastModified?: string;
}

const MiB = 1024 * 1024;
export const CATALOG_CACHE_PREFIX = 'catalog:';
const DEFAULT_MAXIMUM_BYTES = 8 * MiB;
const DEFAULT_TIMEOUT_MS = 45_000;
const MAXIMUM_VALIDATOR_LENGTH = 2_048;

const TEXT = {
  untrustedUrl: '远程目录地址不在可信范围内',
  badLimits: '目录大小限制无效',
  noFetch: '当前环境不支持网络请求',
  unavailable: '远程目录暂时无法载入',
  unsafeRedirect: '远程目录发生了不安全的跳转',
  badContentType: '远程目录内容类型无效',
  notJson: '远程目录不是有效 JSON',
  cacheFormat: '缓存格式无效',
  cacheTime: '缓存时间无效',
  cacheNotJson: '缓存目录不是有效 JSON',
} as const;

/** A validator header worth keeping: trimmed, 1 to 2,048 characters. */
function validator(value: string | null | undefined): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  return text.length >= 1 && text.length <= MAXIMUM_VALIDATOR_LENGTH ? text : undefined;
}

function isJsonMediaType(contentType: string): boolean {
  const mediaType = contentType.split(';', 1)[0]!.trim().toLowerCase();
  return mediaType === 'application/json' || mediaType.endsWith('+json');
}

function withValidators<T>(result: CatalogLoadResult<T>, etag: string | undefined, lastModified: string | undefined): CatalogLoadResult<T> {
  if (etag !== undefined) result.etag = etag;
  if (lastModified !== undefined) result.lastModified = lastModified;
  return result;
}

export class RemoteCatalogRepository<T> {
  private readonly url: string;
  private readonly storageKey: string;
  private readonly cache: CacheAdapter;
  private readonly decode: (value: unknown) => T;
  private readonly fetchFunction: FetchFunction;
  private readonly now: () => Date;
  private readonly maximumBytes: number;
  private readonly timeoutMs: number;
  private readonly maximumCacheAgeMs: number;
  private readonly strategy: CatalogLoadingStrategy;
  /** The one load that callers without a signal share, and whether it was forced. */
  private shared: { promise: Promise<CatalogLoadResult<T>>; forced: boolean } | null = null;

  constructor(options: RemoteCatalogRepositoryOptions<T>) {
    if (!isTrustedCatalogUrl(options.url)) throw new ServiceError('untrusted_url', TEXT.untrustedUrl);
    const maximumBytes = options.maximumBytes ?? DEFAULT_MAXIMUM_BYTES;
    const timeoutMs = options.timeoutMs ?? DEFAULT_TIMEOUT_MS;
    if (!Number.isInteger(maximumBytes) || maximumBytes <= 0 || !Number.isFinite(timeoutMs) || timeoutMs <= 0) {
      throw new ServiceError('invalid_configuration', TEXT.badLimits);
    }
    const browserFetch = (globalThis as { fetch?: unknown }).fetch;
    const fetchFunction = options.fetch ?? (typeof browserFetch === 'function' ? (browserFetch.bind(globalThis) as FetchFunction) : undefined);
    if (typeof fetchFunction !== 'function') throw new ServiceError('invalid_configuration', TEXT.noFetch);

    this.url = trustedResourceUrl(options.url, 'app-content')!.href;
    this.storageKey = CATALOG_CACHE_PREFIX + options.cacheKey;
    this.cache = options.cache;
    this.decode = options.decode;
    this.fetchFunction = fetchFunction;
    this.now = options.now ?? (() => new Date());
    this.maximumBytes = maximumBytes;
    this.timeoutMs = timeoutMs;
    this.maximumCacheAgeMs = options.maximumCacheAgeMs ?? Number.POSITIVE_INFINITY;
    this.strategy = options.strategy ?? 'cache-first';
  }

  /**
   * The catalogue: the stored copy while it is fresh (cache-first), else the network, else the
   * stored copy as "stale-cache". Loads without a signal share one running load; a load with a
   * signal runs by itself, so one caller's cancellation never cancels another's.
   */
  load(options: CatalogLoadOptions = {}): Promise<CatalogLoadResult<T>> {
    const forced = options.forceRefresh === true;
    if (options.signal) return this.run(forced, options.signal);
    // A forced load must reach the network, so it cannot join a load that may answer from cache.
    if (this.shared && (this.shared.forced || !forced)) return this.shared.promise;
    const promise = this.run(forced, undefined);
    const entry = { promise, forced };
    this.shared = entry;
    const clear = () => {
      if (this.shared === entry) this.shared = null;
    };
    promise.then(clear, clear);
    return promise;
  }

  /** Removes the stored copy. */
  async invalidate(): Promise<void> {
    await this.cache.remove(this.storageKey).catch(() => {});
  }

  private async run(forced: boolean, signal: AbortSignal | undefined): Promise<CatalogLoadResult<T>> {
    const cached = await this.readCache();
    if (cached && !forced && this.strategy === 'cache-first' && this.isFresh(cached.cachedAt)) return cached;
    try {
      return await this.fetchCatalog(cached, signal);
    } catch (error) {
      // The caller gave up: answering with an old copy would pretend the load went through.
      if (!cached || (error instanceof ServiceError && error.code === 'aborted')) throw error;
      return { ...cached, source: 'stale-cache' };
    }
  }

  private isFresh(cachedAt: Date): boolean {
    const age = Math.max(0, this.now().getTime() - cachedAt.getTime());
    return age <= this.maximumCacheAgeMs;
  }

  /** The stored copy, decoded; a record that cannot be used is removed and counts as none. */
  private async readCache(): Promise<CatalogLoadResult<T> | null> {
    let text: string | null;
    try {
      text = await this.cache.get(this.storageKey);
    } catch {
      return null;
    }
    if (text === null) return null;
    try {
      const record = parseJson(text, TEXT.cacheFormat);
      if (
        !isJsonObject(record) ||
        record.recordVersion !== 1 ||
        record.url !== this.url ||
        typeof record.cachedAt !== 'string' ||
        typeof record.payload !== 'string'
      ) {
        throw new ServiceError('bad_response', TEXT.cacheFormat);
      }
      const cachedAt = new Date(record.cachedAt);
      if (Number.isNaN(cachedAt.getTime())) throw new ServiceError('bad_response', TEXT.cacheTime);
      const data = this.decode(parseJson(record.payload, TEXT.cacheNotJson));
      return withValidators<T>(
        { data, source: 'cache', cachedAt },
        validator(record.etag as string | undefined),
        validator(record.lastModified as string | undefined),
      );
    } catch {
      await this.cache.remove(this.storageKey).catch(() => {});
      return null;
    }
  }

  private async fetchCatalog(cached: CatalogLoadResult<T> | null, signal: AbortSignal | undefined): Promise<CatalogLoadResult<T>> {
    const context = createRequestAbortContext(this.timeoutMs, signal);
    try {
      const headers: Record<string, string> = { Accept: 'application/json', 'Cache-Control': 'no-cache' };
      if (cached?.etag !== undefined) headers['If-None-Match'] = cached.etag;
      if (cached?.lastModified !== undefined) headers['If-Modified-Since'] = cached.lastModified;
      const response = await this.fetchFunction(this.url, {
        method: 'GET',
        headers,
        cache: 'no-store',
        redirect: 'follow',
        signal: context.signal,
      });

      if (response.status === 304 && cached) {
        await response.body?.cancel().catch(() => {});
        return cached;
      }
      if (!response.ok) {
        await response.body?.cancel().catch(() => {});
        const status = response.status;
        throw new ServiceError(status === 429 ? 'rate_limited' : 'service_unavailable', TEXT.unavailable, {
          status,
          retryable: status === 429 || status >= 500,
        });
      }
      if (!this.isSameCatalogUrl(response.url)) {
        await response.body?.cancel().catch(() => {});
        throw new ServiceError('untrusted_url', TEXT.unsafeRedirect);
      }
      const contentType = response.headers.get('content-type');
      if (contentType !== null && !isJsonMediaType(contentType)) {
        await response.body?.cancel().catch(() => {});
        throw new ServiceError('bad_response', TEXT.badContentType);
      }

      const payload = await readResponseText(response, this.maximumBytes);
      const data = this.decode(parseJson(payload, TEXT.notJson));
      const cachedAt = this.now();
      const etag = validator(response.headers.get('etag'));
      const lastModified = validator(response.headers.get('last-modified'));
      await this.writeCache(payload, cachedAt, etag, lastModified);
      return withValidators<T>({ data, source: 'network', cachedAt }, etag, lastModified);
    } catch (error) {
      throw mapNetworkError(error, context, TEXT.unavailable);
    } finally {
      context.cleanup();
    }
  }

  /** A response that names no final URL was not redirected; one that does must name this catalogue. */
  private isSameCatalogUrl(finalUrl: string): boolean {
    if (finalUrl === '') return true;
    let canonical: string;
    try {
      canonical = new URL(finalUrl).href;
    } catch {
      return false;
    }
    return isTrustedCatalogUrl(canonical) && canonical === this.url;
  }

  private async writeCache(payload: string, cachedAt: Date, etag: string | undefined, lastModified: string | undefined): Promise<void> {
    const record: CachedCatalogRecord = { recordVersion: 1, url: this.url, cachedAt: cachedAt.toISOString(), payload };
    if (etag !== undefined) record.etag = etag;
    if (lastModified !== undefined) record.lastModified = lastModified;
    try {
      await this.cache.set(this.storageKey, JSON.stringify(record));
    } catch {
      // A catalogue that cannot be stored is still shown; the next start downloads it again.
    }
  }
}

export interface NivraCatalogRepositories {
  caseGallery: RemoteCatalogRepository<CaseGalleryCatalog>;
  caseVideos: RemoteCatalogRepository<CaseVideoCatalog>;
}

export const CASE_GALLERY_CATALOG_MAX_BYTES = 32 * MiB;
export const CASE_VIDEO_CATALOG_MAX_BYTES = 8 * MiB;

/** Both catalogues of the showroom on the runtime's cache, fetch and clock. */
export function createNivraCatalogRepositories(
  runtime: Pick<RuntimeAdapter, 'cache' | 'fetch' | 'now'>,
  strategy: CatalogLoadingStrategy = 'cache-first',
): NivraCatalogRepositories {
  const common = { cache: runtime.cache, fetch: runtime.fetch, now: () => runtime.now(), timeoutMs: DEFAULT_TIMEOUT_MS, strategy };
  return {
    caseGallery: new RemoteCatalogRepository({
      ...common,
      url: CASE_GALLERY_CATALOG_URL,
      cacheKey: `case-gallery-${NIVRA_CONTENT_VERSION}`,
      decode: decodeCaseGalleryCatalog,
      maximumBytes: CASE_GALLERY_CATALOG_MAX_BYTES,
    }),
    caseVideos: new RemoteCatalogRepository({
      ...common,
      url: CASE_VIDEO_CATALOG_URL,
      cacheKey: `case-videos-${NIVRA_CONTENT_VERSION}`,
      decode: decodeCaseVideoCatalog,
      maximumBytes: CASE_VIDEO_CATALOG_MAX_BYTES,
    }),
  };
}
