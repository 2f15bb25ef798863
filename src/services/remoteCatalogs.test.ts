import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/deferred';
import { ServiceError } from './errors';
import { MemoryCacheAdapter, type FetchFunction } from './runtime';
import { RemoteCatalogRepository, createNivraCatalogRepositories, type RemoteCatalogRepositoryOptions } from './remoteCatalogs';
import { CASE_GALLERY_CATALOG_URL, CASE_VIDEO_CATALOG_URL, NIVRA_CONTENT_BASE_URL, NIVRA_CONTENT_VERSION, NIVRA_STATIC_ORIGIN } from './trustedUrls';

const URL_ = `${NIVRA_CONTENT_BASE_URL}catalogs/Test.json`;
const KEY = 'catalog:test';
const T0 = new Date('2026-09-01T08:00:00.000Z');

interface Doc {
  version: number;
}

function decodeDoc(value: unknown): Doc {
  if (typeof value !== 'object' || value === null || typeof (value as Doc).version !== 'number') {
    throw new ServiceError('bad_response', '测试目录无效');
  }
  return { version: (value as Doc).version };
}

function jsonResponse(body: unknown, init: ResponseInit & { url?: string } = {}): Response {
  // Bytes, so the platform adds no Content-Type of its own.
  const bytes = init.status === 304 ? null : new TextEncoder().encode(typeof body === 'string' ? body : JSON.stringify(body));
  const response = new Response(bytes, {
    status: init.status ?? 200,
    headers: init.headers ?? { 'Content-Type': 'application/json' },
  });
  Object.defineProperty(response, 'url', { value: init.url ?? URL_ });
  return response;
}

function record(payload: unknown, extra: Record<string, unknown> = {}): string {
  return JSON.stringify({ recordVersion: 1, url: URL_, cachedAt: T0.toISOString(), payload: JSON.stringify(payload), ...extra });
}

function setup(options: Partial<RemoteCatalogRepositoryOptions<Doc>> = {}, fetchImpl?: FetchFunction) {
  const cache = new MemoryCacheAdapter();
  const fetch = vi.fn<FetchFunction>(fetchImpl ?? (async () => jsonResponse({ version: 2 }, { headers: { 'Content-Type': 'application/json', ETag: '"v2"' } })));
  let now = new Date(T0.getTime() + 60_000);
  const repository = new RemoteCatalogRepository<Doc>({
    url: URL_,
    cacheKey: 'test',
    cache,
    decode: decodeDoc,
    fetch,
    now: () => now,
    ...options,
  });
  return { cache, fetch, repository, setNow: (value: Date) => (now = value) };
}

function headersOf(fetch: ReturnType<typeof setup>['fetch'], call = 0): Headers {
  return new Headers(fetch.mock.calls[call]![1]!.headers);
}

describe('RemoteCatalogRepository', () => {
  it('answers cache-first from a fresh stored copy without a request', async () => {
    const { cache, fetch, repository } = setup();
    await cache.set(KEY, record({ version: 1 }, { etag: '"v1"' }));
    const result = await repository.load();
    expect(fetch).not.toHaveBeenCalled();
    expect(result).toEqual({ data: { version: 1 }, source: 'cache', cachedAt: T0, etag: '"v1"' });
  });

  it('asks the network when the copy is older than the maximum age, or the load is forced, or the strategy is network-first', async () => {
    for (const [options, loadOptions] of [
      [{ maximumCacheAgeMs: 30_000 }, {}],
      [{}, { forceRefresh: true }],
      [{ strategy: 'network-first' as const }, {}],
    ] as const) {
      const { cache, fetch, repository } = setup(options);
      await cache.set(KEY, record({ version: 1 }, { etag: '"v1"', lastModified: 'Tue, 01 Sep 2026 08:00:00 GMT' }));
      const result = await repository.load(loadOptions);
      expect(result.source).toBe('network');
      expect(result.data).toEqual({ version: 2 });
      const headers = headersOf(fetch);
      expect(headers.get('If-None-Match')).toBe('"v1"');
      expect(headers.get('If-Modified-Since')).toBe('Tue, 01 Sep 2026 08:00:00 GMT');
      expect(headers.get('Accept')).toBe('application/json');
      expect(headers.get('Cache-Control')).toBe('no-cache');
      expect(fetch.mock.calls[0]![1]).toMatchObject({ method: 'GET', cache: 'no-store', redirect: 'follow' });
    }
  });

  it('leaves the stored record untouched on a 304', async () => {
    const { cache, repository } = setup({}, async () => jsonResponse('', { status: 304, headers: {} }));
    const stored = record({ version: 1 }, { etag: '"v1"' });
    await cache.set(KEY, stored);
    const result = await repository.load({ forceRefresh: true });
    expect(result).toEqual({ data: { version: 1 }, source: 'cache', cachedAt: T0, etag: '"v1"' });
    expect(await cache.get(KEY)).toBe(stored);
  });

  it('stores a downloaded catalogue with its time and validators', async () => {
    const { cache, repository } = setup();
    const result = await repository.load();
    expect(result).toMatchObject({ source: 'network', etag: '"v2"', data: { version: 2 } });
    const saved = JSON.parse((await cache.get(KEY))!);
    expect(saved).toEqual({ recordVersion: 1, url: URL_, cachedAt: result.cachedAt.toISOString(), payload: '{"version":2}', etag: '"v2"' });
  });

  it('keeps only validators of 1 to 2,048 characters', async () => {
    const { cache, repository } = setup({}, async () =>
      jsonResponse({ version: 2 }, { headers: { 'Content-Type': 'application/json', ETag: 'x'.repeat(2_049), 'Last-Modified': '  ' } }),
    );
    const result = await repository.load();
    expect(result.etag).toBeUndefined();
    expect(result.lastModified).toBeUndefined();
    expect(Object.keys(JSON.parse((await cache.get(KEY))!))).not.toContain('etag');
  });

  it.each([
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch'))],
    ['a 503', async () => jsonResponse({}, { status: 503 })],
    ['an HTML answer', async () => jsonResponse('<html></html>', { headers: { 'Content-Type': 'text/html' } })],
    ['a body that does not decode', async () => jsonResponse({ version: 'x' })],
    ['a redirect to another host', async () => jsonResponse({ version: 2 }, { url: 'https://elsewhere.example/catalogs/Test.json' })],
  ])('falls back to the stored copy as "stale-cache" on %s', async (_name, fetchImpl) => {
    const { cache, repository } = setup({}, fetchImpl as FetchFunction);
    const stored = record({ version: 1 });
    await cache.set(KEY, stored);
    const result = await repository.load({ forceRefresh: true });
    expect(result).toEqual({ data: { version: 1 }, source: 'stale-cache', cachedAt: T0 });
    expect(await cache.get(KEY)).toBe(stored);
  });

  it.each([
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), 'service_unavailable', '远程目录暂时无法载入', true],
    ['a 429', async () => jsonResponse({}, { status: 429 }), 'rate_limited', '远程目录暂时无法载入', true],
    ['a 404', async () => jsonResponse({}, { status: 404 }), 'service_unavailable', '远程目录暂时无法载入', false],
    ['a 304 without a stored copy', async () => jsonResponse('', { status: 304, headers: {} }), 'service_unavailable', '远程目录暂时无法载入', false],
    ['text/html', async () => jsonResponse('{}', { headers: { 'Content-Type': 'text/html; charset=utf-8' } }), 'bad_response', '远程目录内容类型无效', false],
    ['bad JSON', async () => jsonResponse('{"version":'), 'bad_response', '远程目录不是有效 JSON', false],
    ['a redirect to another host', async () => jsonResponse({ version: 2 }, { url: 'https://elsewhere.example/catalogs/Test.json' }), 'untrusted_url', '远程目录发生了不安全的跳转', false],
    ['a redirect to another trusted catalogue', async () => jsonResponse({ version: 2 }, { url: CASE_VIDEO_CATALOG_URL }), 'untrusted_url', '远程目录发生了不安全的跳转', false],
  ])('without a stored copy, %s fails', async (_name, fetchImpl, code, message, retryable) => {
    const { cache, repository } = setup({}, fetchImpl as FetchFunction);
    const error = await repository.load().catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject({ code, message, retryable });
    expect(await cache.get(KEY)).toBeNull();
  });

  it('accepts a "+json" media type and a response without Content-Type', async () => {
    for (const headers of [{ 'Content-Type': 'application/vnd.nivra+json; charset=utf-8' }, {}]) {
      const { repository } = setup({}, async () => jsonResponse({ version: 3 }, { headers }));
      expect((await repository.load()).data).toEqual({ version: 3 });
    }
  });

  it('refuses a body over the byte limit', async () => {
    const { repository } = setup({ maximumBytes: 10 }, async () => jsonResponse({ version: 123456789 }));
    await expect(repository.load()).rejects.toMatchObject({ code: 'response_too_large' });
  });

  it('times out into "stale-cache" with a copy and into "timeout" without one', async () => {
    vi.useFakeTimers();
    try {
      const hanging: FetchFunction = (_input, init) =>
        new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(init.signal!.reason)));
      const withCopy = setup({ timeoutMs: 1_000 }, hanging);
      await withCopy.cache.set(KEY, record({ version: 1 }));
      const stale = withCopy.repository.load({ forceRefresh: true });
      await vi.advanceTimersByTimeAsync(1_000);
      expect((await stale).source).toBe('stale-cache');

      const without = setup({ timeoutMs: 1_000 }, hanging);
      const failed = without.repository.load().catch((error: unknown) => error);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(await failed).toMatchObject({ code: 'timeout', message: '请求超时，请稍后重试' });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['text that is not JSON', 'not json'],
    ['another record version', record({ version: 1 }, { recordVersion: 2 })],
    ['another URL', record({ version: 1 }, { url: CASE_GALLERY_CATALOG_URL })],
    ['a time that does not parse', record({ version: 1 }, { cachedAt: 'yesterday' })],
    ['a payload that is not JSON', record({ version: 1 }, { payload: '{' })],
    ['a payload the decoder refuses', record({ version: 'one' })],
  ])('removes a stored record with %s and downloads again', async (_name, stored) => {
    const { cache, fetch, repository } = setup();
    await cache.set(KEY, stored);
    const removed = vi.spyOn(cache, 'remove');
    const result = await repository.load();
    expect(removed).toHaveBeenCalledWith(KEY);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(headersOf(fetch).get('If-None-Match')).toBeNull();
    expect(result.source).toBe('network');
    expect(JSON.parse((await cache.get(KEY))!).payload).toBe('{"version":2}');
  });

  it('treats an unreadable cache as none and ignores a failing write', async () => {
    const { cache, repository } = setup();
    vi.spyOn(cache, 'get').mockRejectedValue(new Error('disk'));
    vi.spyOn(cache, 'set').mockRejectedValue(new ServiceError('service_unavailable', '无法写入本地缓存'));
    expect((await repository.load()).source).toBe('network');
  });

  it('shares one request among loads without a signal and clears it once settled', async () => {
    const answer = deferred<Response>();
    const { fetch, repository } = setup({}, () => answer.promise);
    const first = repository.load();
    const second = repository.load();
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    answer.resolve(jsonResponse({ version: 2 }));
    const [a, b] = await Promise.all([first, second]);
    expect(a).toBe(b);
    expect(fetch).toHaveBeenCalledTimes(1);

    fetch.mockImplementation(async () => jsonResponse({ version: 3 }));
    expect((await repository.load({ forceRefresh: true })).data).toEqual({ version: 3 });
    expect(fetch).toHaveBeenCalledTimes(2);
  });

  it('runs a load with a signal by itself: aborting it does not cancel the shared load', async () => {
    const answers: Array<ReturnType<typeof deferred<Response>>> = [];
    const signals: Array<AbortSignal | undefined> = [];
    const { cache, fetch, repository } = setup({}, (_input, init) => {
      const answer = deferred<Response>();
      answers.push(answer);
      signals.push(init?.signal ?? undefined);
      init?.signal?.addEventListener('abort', () => answer.reject(init.signal!.reason));
      return answer.promise;
    });
    await cache.set(KEY, record({ version: 1 }));
    const controller = new AbortController();
    const cancelled = repository.load({ forceRefresh: true, signal: controller.signal }).catch((error: unknown) => error);
    const shared = repository.load({ forceRefresh: true });
    await vi.waitFor(() => expect(fetch).toHaveBeenCalledTimes(2));

    controller.abort();
    expect(await cancelled).toMatchObject({ code: 'aborted', message: '请求已取消' });
    expect(signals[1]!.aborted).toBe(false);
    answers[1]!.resolve(jsonResponse({ version: 2 }));
    expect(await shared).toMatchObject({ source: 'network', data: { version: 2 } });
  });

  it('lets a forced load reach the network while an unforced one is running', async () => {
    const { cache, fetch, repository } = setup();
    await cache.set(KEY, record({ version: 1 }));
    const [cached, forced] = await Promise.all([repository.load(), repository.load({ forceRefresh: true })]);
    expect(cached.source).toBe('cache');
    expect(forced.source).toBe('network');
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('invalidate removes the stored copy', async () => {
    const { cache, fetch, repository } = setup();
    await cache.set(KEY, record({ version: 1 }));
    await repository.invalidate();
    expect(await cache.get(KEY)).toBeNull();
    await repository.load();
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ url: `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases/catalog.json` }, 'untrusted_url', '远程目录地址不在可信范围内'],
    [{ url: `${NIVRA_CONTENT_BASE_URL}catalogs/Test.txt` }, 'untrusted_url', '远程目录地址不在可信范围内'],
    [{ url: 'https://elsewhere.example/nivra/app-content/x.json' }, 'untrusted_url', '远程目录地址不在可信范围内'],
    [{ maximumBytes: 0 }, 'invalid_configuration', '目录大小限制无效'],
    [{ maximumBytes: 1.5 }, 'invalid_configuration', '目录大小限制无效'],
    [{ timeoutMs: Number.POSITIVE_INFINITY }, 'invalid_configuration', '目录大小限制无效'],
  ])('refuses the configuration %j', (options, code, message) => {
    expect(() => setup(options)).toThrow(expect.objectContaining({ code, message }));
  });
});

describe('createNivraCatalogRepositories', () => {
  it('puts both catalogues on the runtime cache, fetch and clock under release-bound keys', async () => {
    const cache = new MemoryCacheAdapter();
    const fetch = vi.fn<FetchFunction>(async () => Promise.reject(new TypeError('offline')));
    const repositories = createNivraCatalogRepositories({ cache, fetch, now: () => T0 });
    await expect(repositories.caseGallery.load()).rejects.toMatchObject({ code: 'service_unavailable' });
    await expect(repositories.caseVideos.load()).rejects.toMatchObject({ code: 'service_unavailable' });
    expect(fetch.mock.calls.map((call) => call[0])).toEqual([CASE_GALLERY_CATALOG_URL, CASE_VIDEO_CATALOG_URL]);

    const video = { id: 'v1', title: '案例', categoryId: 'c', videoUrl: `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases/v1/master.mp4` };
    const payload = JSON.stringify({ schemaVersion: 2, categories: [{ id: 'c', title: '分类' }], videos: [video] });
    await cache.set(
      `catalog:case-videos-${NIVRA_CONTENT_VERSION}`,
      JSON.stringify({ recordVersion: 1, url: CASE_VIDEO_CATALOG_URL, cachedAt: T0.toISOString(), payload }),
    );
    const result = await repositories.caseVideos.load();
    expect(result.source).toBe('cache');
    expect(result.data.videos.map((item) => item.id)).toEqual(['v1']);
  });
});
