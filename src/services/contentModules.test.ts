import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryCacheAdapter, type CacheAdapter } from './runtime';
import {
  ContentAccessError,
  ContentModuleClient,
  accountAuthorizationFingerprint,
  contentModuleCacheKey,
  decodeContentManifest,
  getContentModuleClient,
  readBoundedJson,
  subscribeContentModules,
  type ContentModuleEvent,
  type ContentModuleKey,
} from './contentModules';

const session = vi.hoisted(() => ({
  current: null as unknown,
  listeners: new Set<(value: unknown) => void>(),
}));

vi.mock('./appAuth', () => ({
  authenticatedAppFetch: vi.fn(async () => new Response(null, { status: 401 })),
  currentAppSession: () => session.current,
  nivraAppApiUrl: (path: string) => `http://127.0.0.1:4096/app/v1/nivra/${path.replace(/^\/+/, '')}`,
  subscribeAppSession: (listener: (value: unknown) => void) => {
    session.listeners.add(listener);
    return () => session.listeners.delete(listener);
  },
}));

afterEach(() => {
  vi.useRealTimers();
});

const MiB = 1024 * 1024;

// ---------------------------------------------------------------------------------------------
// A fake app API: the manifest and module routes over an in-memory publication per scope.

interface Published {
  revision: number | string;
  data: unknown;
  byteSize?: number;
  /** Fields of the module body beside (or instead of) the usual ones. */
  body?: Record<string, unknown>;
}

interface FakeRequest {
  path: string;
  scope: string | null;
  revision: string | null;
  ifNoneMatch: string | null;
  authorization: string | null;
}

function fakeApi() {
  const modules = new Map<string, Published>();
  const requests: FakeRequest[] = [];
  const control = {
    offline: false,
    honourIfNoneMatch: true,
    status: new Map<string, number>(),
    /** A promise the module answer waits for. */
    gate: null as Promise<void> | null,
  };
  const etag = (key: string, item: Published) => `"${key}-${String(item.revision)}"`;
  const fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    const headers = new Headers(init?.headers);
    const path = url.pathname.replace('/app/v1/nivra/', '');
    requests.push({
      path,
      scope: url.searchParams.get('scope'),
      revision: url.searchParams.get('revision'),
      ifNoneMatch: headers.get('if-none-match'),
      authorization: headers.get('authorization'),
    });
    if (control.offline) throw new TypeError('Failed to fetch');
    const forced = control.status.get(path);
    if (forced !== undefined) return new Response('{"error":{"code":"x"}}', { status: forced });
    if (path === 'content/manifest') {
      const list = [...modules].map(([key, item]) => ({
        key,
        revision: item.revision,
        itemCount: 1,
        byteSize: item.byteSize ?? 100,
        etag: etag(key, item),
      }));
      return Response.json({ schemaVersion: 1, revision: 7, publishedAt: 1, modules: list });
    }
    const key = path.replace('content/modules/', '');
    const item = modules.get(key);
    if (control.gate) await control.gate;
    if (!item) return new Response('{}', { status: 404 });
    if (control.honourIfNoneMatch && headers.get('if-none-match') === etag(key, item)) return new Response(null, { status: 304 });
    return Response.json(
      { schemaVersion: 1, module: key, revision: item.revision, publishedAt: 5, data: item.data, ...item.body },
      { headers: { ETag: etag(key, item) } },
    );
  });
  const count = (path: string) => requests.filter((request) => request.path === path).length;
  return { modules, requests, control, fetch, count };
}

type Api = ReturnType<typeof fakeApi>;

function setup(options: { api?: Api; cache?: CacheAdapter; principal?: () => string | null; parseJson?: (bytes: Uint8Array) => Promise<unknown> } = {}) {
  const api = options.api ?? fakeApi();
  const cache = options.cache ?? new MemoryCacheAdapter();
  const clock = { now: 1_000_000 };
  const principal = { current: 'public-user' as string | null };
  const client = new ContentModuleClient({
    cache,
    fetch: api.fetch,
    memberFetch: api.fetch,
    principal: options.principal ?? (() => principal.current),
    apiUrl: (path) => `http://127.0.0.1:4096/app/v1/nivra/${path}`,
    now: () => clock.now,
    ...(options.parseJson ? { parseJson: options.parseJson } : {}),
  });
  const events: ContentModuleEvent[] = [];
  client.subscribe((event) => events.push(event));
  return { api, cache, clock, client, events, principal };
}

/** A decoder that records how often it ran and returns a fresh object each time. */
function decoder() {
  const decode = vi.fn((data: unknown) => ({ items: data }));
  return decode;
}

async function settle(): Promise<void> {
  for (let index = 0; index < 20; index += 1) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}

const summary = (events: ContentModuleEvent[]) => events.map((event) => [event.type, event.module, event.error?.message ?? null]);

// ---------------------------------------------------------------------------------------------

describe('decodeContentManifest', () => {
  const descriptor = { key: 'products', revision: 3, itemCount: 1, byteSize: 10 };
  it.each<[string, unknown, string]>([
    ['not an object', [], '内容格式无效'],
    ['another schema', { schemaVersion: 2, revision: 1, modules: [] }, '内容清单格式无效'],
    ['a revision of 129 characters', { schemaVersion: 1, revision: 'r'.repeat(129), modules: [] }, '内容版本无效'],
    ['a negative revision', { schemaVersion: 1, revision: -1, modules: [] }, '内容版本无效'],
    ['eleven descriptors', { schemaVersion: 1, revision: 1, modules: Array.from({ length: 11 }, () => descriptor) }, '内容清单格式无效'],
    ['an unknown key', { schemaVersion: 1, revision: 1, modules: [{ ...descriptor, key: 'news' }] }, '内容栏目格式无效'],
    ['a fractional byte size', { schemaVersion: 1, revision: 1, modules: [{ ...descriptor, byteSize: 1.5 }] }, '内容栏目格式无效'],
    ['a duplicate key', { schemaVersion: 1, revision: 1, modules: [descriptor, descriptor] }, '内容栏目重复'],
  ])('refuses %s', (_, manifest, message) => {
    expect(() => decodeContentManifest(manifest)).toThrow(message);
  });

  it('reads a missing publication time as 0 and keeps text revisions as sent', () => {
    const manifest = decodeContentManifest({ schemaVersion: 1, revision: 'r-1', publishedAt: 'yesterday', modules: [{ ...descriptor, revision: 'a', etag: '"e"' }] });
    expect(manifest).toEqual({ schemaVersion: 1, revision: 'r-1', publishedAt: 0, modules: [{ ...descriptor, revision: 'a', etag: '"e"' }] });
  });
});

describe('readBoundedJson', () => {
  function stream(chunks: string[], headers: Record<string, string> = {}) {
    const stats = { pulled: 0, cancelled: false };
    const body = new ReadableStream<Uint8Array>(
      {
        pull(controller) {
          const chunk = chunks[stats.pulled];
          if (chunk === undefined) return controller.close();
          stats.pulled += 1;
          controller.enqueue(new TextEncoder().encode(chunk));
        },
        cancel() {
          stats.cancelled = true;
        },
      },
      { highWaterMark: 0 },
    );
    return { response: new Response(body, { headers }), stats };
  }

  it('refuses a declared length above the limit without reading', async () => {
    const { response, stats } = stream(['{}'], { 'Content-Length': '11' });
    await expect(readBoundedJson(response, 10)).rejects.toThrow('内容文件超过允许大小');
    expect(stats).toEqual({ pulled: 0, cancelled: true });
  });

  it('cancels the stream in the chunk that crosses the limit', async () => {
    const { response, stats } = stream(['[1,', '2,3', ',4]', 'never']);
    await expect(readBoundedJson(response, 7)).rejects.toThrow('内容文件超过允许大小');
    expect(stats).toEqual({ pulled: 3, cancelled: true });
  });

  it.each([
    ['no body', new Response(null), '内容响应为空'],
    ['bytes that are not UTF-8', new Response(new Uint8Array([0x22, 0xff, 0x22])), '内容格式无效'],
    ['text that is not JSON', new Response('{'), '内容格式无效'],
  ])('refuses %s', async (_, response, message) => {
    await expect(readBoundedJson(response, 100)).rejects.toThrow(message);
  });
});

describe('ContentModuleClient', () => {
  it('uses the fallback on a first start offline, without events', async () => {
    const { api, client, events } = setup();
    api.control.offline = true;
    const result = await client.load('products', decoder(), { fallback: async () => ({ items: 'bundled' }) });
    expect(result).toEqual({ data: { items: 'bundled' }, source: 'fallback' });
    expect(events).toEqual([]);
  });

  it('serves the stored copy as "stale-cache" offline after one delivery, never the fallback', async () => {
    const { api, client, events } = setup();
    api.modules.set('products', { revision: 1, data: ['a'] });
    const decode = decoder();
    expect(await client.load('products', decode)).toMatchObject({ data: { items: ['a'] }, source: 'network', revision: 1 });

    api.control.offline = true;
    const fallback = vi.fn(async () => ({ items: 'bundled' }));
    const result = await client.load('products', decode, { fallback });
    expect(result).toMatchObject({ data: { items: ['a'] }, source: 'stale-cache' });
    expect(fallback).not.toHaveBeenCalled();
    expect(summary(events)).toEqual([
      ['validated', 'products', null],
      ['refresh-error', 'products', '暂未同步，正在显示上次内容'],
    ]);
  });

  it('survives a restart: a new client answers from the persistent copy with the decoder memo of the new run', async () => {
    const first = setup();
    first.api.modules.set('videos', { revision: 'v1', data: [1] });
    await first.client.load('videos', decoder());
    const second = setup({ api: first.api, cache: first.cache });
    first.api.control.offline = true;
    expect(await second.client.load('videos', decoder(), { progressive: true })).toMatchObject({ data: { items: [1] }, source: 'cache', revision: 'v1' });
  });

  it('treats a module dropped from the manifest as withdrawn and never shows it from cache again', async () => {
    const { api, cache, client, events } = setup();
    api.modules.set('brand', { revision: 2, data: 'story' });
    const decode = decoder();
    await client.load('brand', decode);
    api.modules.delete('brand');
    events.length = 0;

    await expect(client.load('brand', decode, { progressive: true })).resolves.toMatchObject({ source: 'cache' });
    await settle();
    expect(summary(events)).toEqual([['access-denied', 'brand', '该栏目当前未开放']]);
    const key = contentModuleCacheKey('public', 'public', 'brand');
    expect([await cache.get(key), await cache.get(`${key}:withdrawn`), await cache.get(`${key}:accepted`)]).toEqual([null, '1', '1']);

    // Later reads, also after a restart and offline, show nothing and never the fallback.
    const restarted = setup({ api, cache });
    api.control.offline = true;
    const fallback = vi.fn(async () => ({ items: 'bundled' }));
    await expect(restarted.client.load('brand', decode, { progressive: true, fallback })).rejects.toThrow();
    expect(fallback).not.toHaveBeenCalled();

    // A later delivery lifts the withdrawal.
    api.control.offline = false;
    api.modules.set('brand', { revision: 3, data: 'back' });
    await expect(restarted.client.load('brand', decode)).resolves.toMatchObject({ data: { items: 'back' }, source: 'network' });
    expect(await cache.get(`${key}:withdrawn`)).toBeNull();
  });

  it('keeps a denial in memory and still removes the copy when storage refuses the withdrawn marker', async () => {
    class RefusingMarkers extends MemoryCacheAdapter {
      override async set(key: string, value: string): Promise<void> {
        if (key.endsWith(':withdrawn')) throw new Error('disk full');
        return super.set(key, value);
      }
    }
    const { api, cache, client } = setup({ cache: new RefusingMarkers() });
    api.modules.set('brand', { revision: 1, data: 'story' });
    await client.load('brand', decoder());
    api.modules.delete('brand');
    await expect(client.load('brand', decoder())).rejects.toThrow('该栏目当前未开放');
    expect(await cache.get(contentModuleCacheKey('public', 'public', 'brand'))).toBeNull();
    api.control.offline = true;
    await expect(client.load('brand', decoder(), { progressive: true })).rejects.toThrow();
  });

  it('revalidates in the background at most once per 30 seconds', async () => {
    const { api, client, clock, events } = setup();
    api.modules.set('documents', { revision: 1, data: [] });
    const decode = decoder();
    await client.load('documents', decode);
    const manifests = () => api.count('content/manifest');
    expect(manifests()).toBe(1);

    clock.now += 60_000;
    await client.load('documents', decode, { progressive: true });
    await settle();
    clock.now += 29_999;
    await client.load('documents', decode, { progressive: true });
    await settle();
    expect(manifests()).toBe(2);

    clock.now += 1;
    await client.load('documents', decode, { progressive: true });
    await settle();
    expect(manifests()).toBe(3);
    expect(events.filter((event) => event.type === 'validated')).toHaveLength(3);
  });

  it('keeps the shown data when a new revision appears during a progressive read, announces it, and a retry loads it', async () => {
    const { api, client, events } = setup();
    api.modules.set('case-videos', { revision: 1, data: 'old' });
    const decode = decoder();
    await client.load('case-videos', decode);
    api.modules.set('case-videos', { revision: 2, data: 'new' });
    events.length = 0;

    const shown = await client.load('case-videos', decode, { progressive: true });
    expect(shown).toMatchObject({ data: { items: 'old' }, source: 'cache', revision: 1 });
    await settle();
    expect(events.map((event) => [event.type, event.revision])).toEqual([['updated', 2]]);

    const retried = await client.load('case-videos', decode, { forceRefresh: true });
    expect(retried).toMatchObject({ data: { items: 'new' }, revision: 2 });
    expect(['network', 'cache']).toContain(retried.source);
  });

  it('returns the identical decoded object when a forced reload receives the unchanged revision again', async () => {
    const { api, client } = setup();
    api.control.honourIfNoneMatch = false;
    api.modules.set('showroom', { revision: 4, data: { policy: true } });
    const decode = decoder();
    const first = await client.load('showroom', decode);
    const forced = await client.load('showroom', decode, { forceRefresh: true });
    expect(forced.source).toBe('network');
    expect(forced.data).toBe(first.data);
    // The reload asked conditionally with the stored entity tag.
    expect(api.requests.filter((request) => request.path === 'content/modules/showroom').map((request) => request.ifNoneMatch)).toEqual([
      null,
      '"showroom-4"',
    ]);
  });

  it('answers a 304 on a forced reload from the stored copy', async () => {
    const { api, client } = setup();
    api.modules.set('showroom', { revision: 4, data: { policy: true } });
    const decode = decoder();
    const first = await client.load('showroom', decode);
    const forced = await client.load('showroom', decode, { forceRefresh: true });
    expect(forced).toMatchObject({ source: 'cache', revision: 4 });
    expect(forced.data).toBe(first.data);
  });

  it.each([
    ['the body as sent when it names the same entity tag', { etag: '"showroom-4"' }, true],
    ['the record when the body names another entity tag', { etag: '"older"' }, false],
    ['the record when the body gives the revision as text', { revision: '4' }, false],
  ])('stores %s; a restarted client reads the record the service built', async (_, body, verbatim) => {
    const first = setup();
    first.api.modules.set('showroom', { revision: 4, data: { policy: true }, body });
    await first.client.load('showroom', decoder());
    const sent = JSON.stringify({ schemaVersion: 1, module: 'showroom', revision: 4, publishedAt: 5, data: { policy: true }, ...body });
    expect((await first.cache.get(contentModuleCacheKey('public', 'public', 'showroom'))) === sent).toBe(verbatim);

    const second = setup({ api: first.api, cache: first.cache });
    expect(await second.client.load('showroom', decoder(), { progressive: true })).toMatchObject({ source: 'cache', revision: 4 });
    await second.client.load('showroom', decoder(), { forceRefresh: true });
    expect(second.api.requests.at(-1)?.ifNoneMatch).toBe('"showroom-4"');
  });

  it.each([
    ['as they are where the store takes bytes', true],
    ['as their text where it does not', false],
  ])('parses the module body\'s bytes with the runtime\'s parser and stores them %s, a byte order mark skipped', async (_, takesBytes) => {
    class ByteStore extends MemoryCacheAdapter {
      readonly written: Uint8Array[] = [];
      async setUtf8(key: string, bytes: Uint8Array): Promise<void> {
        this.written.push(bytes);
        await this.set(key, new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes));
      }
    }
    const cache = takesBytes ? new ByteStore() : new MemoryCacheAdapter();
    const parsed: Uint8Array[] = [];
    const parseJson = vi.fn(async (bytes: Uint8Array) => {
      parsed.push(bytes);
      return JSON.parse(new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes)) as unknown;
    });
    const { api, client } = setup({ cache, parseJson });
    api.modules.set('showroom', { revision: 4, data: null });
    const body = JSON.stringify({ schemaVersion: 1, module: 'showroom', revision: 4, publishedAt: 5, data: { 名: 'é\u{1f600}' }, etag: '"showroom-4"' });
    const original = api.fetch.getMockImplementation();
    api.fetch.mockImplementation(async (input, init) => {
      if (!String(input).includes('content/modules/')) return original!(input, init);
      const bytes = new TextEncoder().encode(body);
      const sent = new Uint8Array(bytes.length + 3);
      sent.set([0xef, 0xbb, 0xbf]);
      sent.set(bytes, 3);
      return new Response(sent, { headers: { ETag: '"showroom-4"', 'Content-Length': String(sent.length) } });
    });
    expect(await client.load('showroom', decoder())).toMatchObject({ source: 'network', revision: 4, data: { items: { 名: 'é\u{1f600}' } } });
    expect(parsed.map((bytes) => new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes))).toEqual([body]);
    expect(await cache.get(contentModuleCacheKey('public', 'public', 'showroom'))).toBe(body);
    if (cache instanceof ByteStore) expect(cache.written).toEqual([parsed[0]]);
  });

  it('refuses a body its parser refuses and stores nothing', async () => {
    const { api, cache, client } = setup({ parseJson: () => Promise.reject(new Error('the bytes are not a UTF-8 JSON text')) });
    api.modules.set('videos', { revision: 2, data: [] });
    await expect(client.load('videos', decoder())).rejects.toThrow('内容格式无效');
    const key = contentModuleCacheKey('public', 'public', 'videos');
    expect([await cache.get(key), await cache.get(`${key}:accepted`)]).toEqual([null, null]);
  });

  it('refuses an oversized case-gallery descriptor before downloading', async () => {
    const { api, client } = setup();
    api.modules.set('case-gallery', { revision: 1, data: [], byteSize: 41 * MiB });
    await expect(client.load('case-gallery', decoder())).rejects.toThrow('内容文件超过允许大小');
    expect(api.count('content/modules/case-gallery')).toBe(0);
  });

  it('refuses a module whose revision differs from the manifest', async () => {
    const { api, client } = setup();
    api.modules.set('videos', { revision: 2, data: [] });
    const original = api.fetch.getMockImplementation();
    api.fetch.mockImplementation(async (input, init) => {
      const response = await original!(input, init);
      if (!String(input).includes('content/modules/')) return response;
      return Response.json({ schemaVersion: 1, module: 'videos', revision: 1, data: [] });
    });
    await expect(client.load('videos', decoder())).rejects.toThrow('栏目版本与清单不一致');
  });

  it.each([
    ['manifest', 'content/manifest'],
    ['module', 'content/modules/products'],
  ])('turns a 403 on the %s into a denial that removes the public copy', async (_, path) => {
    const { api, cache, client, events } = setup();
    api.modules.set('products', { revision: 1, data: [] });
    await client.load('products', decoder());
    api.modules.set('products', { revision: 2, data: [] });
    api.control.status.set(path, 403);
    events.length = 0;
    const error = await client.load('products', decoder()).catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(ContentAccessError);
    expect((error as Error).message).toBe('没有查看此内容的权限');
    expect(summary(events)).toEqual([['access-denied', 'products', '没有查看此内容的权限']]);
    expect(await cache.get(contentModuleCacheKey('public', 'public', 'products'))).toBeNull();
  });

  it('shares one request among concurrent loads of a module', async () => {
    const { api, client } = setup();
    api.modules.set('products', { revision: 1, data: [] });
    const decode = decoder();
    const [a, b] = await Promise.all([client.load('products', decode), client.load('products', decode)]);
    expect(a).toBe(b);
    expect([api.count('content/manifest'), api.count('content/modules/products')]).toEqual([1, 1]);
  });

  it.each([
    ['a stored record', (text: string) => ({ value: JSON.parse(text) as unknown }), true],
    ['a record of another module', () => ({ value: { schemaVersion: 1, module: 'videos', revision: 4, publishedAt: 5, data: {} } }), false],
    ['a parsed read that fails', () => Promise.reject(new Error('not JSON')), false],
  ])('reads %s through the store\'s parsed read where it offers one, with the same checks', async (_, answer, used) => {
    class ParsedReads extends MemoryCacheAdapter {
      readonly textReads: string[] = [];
      override async get(key: string): Promise<string | null> {
        this.textReads.push(key);
        return super.get(key);
      }
      async getJson(key: string): Promise<{ value: unknown } | null> {
        const text = await super.get(key);
        return text === null ? null : answer(text);
      }
    }
    const cache = new ParsedReads();
    const first = setup({ cache });
    first.api.modules.set('showroom', { revision: 4, data: { policy: true } });
    await first.client.load('showroom', decoder());

    const second = setup({ api: first.api, cache });
    second.api.control.offline = true;
    const loading = second.client.load('showroom', decoder(), { progressive: true });
    if (used) await expect(loading).resolves.toMatchObject({ source: 'cache', revision: 4, data: { items: { policy: true } } });
    else await expect(loading).rejects.toThrow();
    expect(cache.textReads).not.toContain(contentModuleCacheKey('public', 'public', 'showroom'));
  });

  it('ignores a corrupt stored record but keeps its accepted marker', async () => {
    const cache = new MemoryCacheAdapter();
    const key = contentModuleCacheKey('public', 'public', 'documents');
    await cache.set(key, '{"schemaVersion":1,"module":"documents"');
    await cache.set(`${key}:accepted`, '1');
    const { api, client } = setup({ cache });
    api.control.offline = true;
    const fallback = vi.fn(async () => 'bundled');
    await expect(client.load('documents', () => 'x', { fallback })).rejects.toThrow();
    expect(fallback).not.toHaveBeenCalled();
    expect(await cache.get(`${key}:accepted`)).toBe('1');
  });

  it('keeps loads going when a listener throws', async () => {
    const { api, client, events } = setup();
    client.subscribe(() => {
      throw new Error('listener failure');
    });
    api.modules.set('products', { revision: 1, data: [] });
    await expect(client.load('products', decoder())).resolves.toMatchObject({ source: 'network' });
    expect(events).toHaveLength(1);
  });

  describe('member scope', () => {
    it('needs a signed-in account', async () => {
      const { client, principal } = setup();
      principal.current = null;
      await expect(client.load('documents', decoder(), { scope: 'member' })).rejects.toThrow('请重新登录后查看内部资料');
    });

    it('drops the result of a load when the account changes while it runs, without events', async () => {
      const { api, client, events, principal } = setup();
      api.modules.set('documents', { revision: 1, data: ['internal'] });
      let open!: () => void;
      api.control.gate = new Promise((resolve) => (open = resolve));
      const loading = client.load('documents', decoder(), { scope: 'member' });
      await settle();
      principal.current = '1:202:20002';
      client.purgeMembers();
      open();
      const error = await loading.catch((reason: unknown) => reason);
      expect(error).toBeInstanceOf(ContentAccessError);
      expect((error as Error).message).toBe('登录状态已变化，内部资料已关闭');
      expect(events).toEqual([]);
    });

    it('keeps member copies in memory only and forgets them on a purge', async () => {
      const { api, cache, client } = setup();
      api.modules.set('documents', { revision: 1, data: ['internal'] });
      const decode = decoder();
      await client.load('documents', decode, { scope: 'member' });
      expect(api.requests.at(-1)?.scope).toBe('member');
      for (const key of [contentModuleCacheKey('member', 'public-user', 'documents'), contentModuleCacheKey('public', 'public', 'documents')]) {
        expect(await cache.get(key)).toBeNull();
      }

      api.control.offline = true;
      await expect(client.load('documents', decode, { scope: 'member' })).resolves.toMatchObject({ source: 'stale-cache' });
      client.purgeMembers();
      await expect(client.load('documents', decode, { scope: 'member' })).rejects.toThrow();
    });
  });
});

describe('the page client', () => {
  it('forwards events to early subscribers and purges member content when the authorization changes', async () => {
    const received: string[] = [];
    const unsubscribe = subscribeContentModules((event) => received.push(event.type));
    const user = { tenantId: 1, dealerId: 101, userId: 10001, roles: ['sales'], permissions: ['b', 'a'] };
    session.current = { user };
    const client = await getContentModuleClient();
    expect(await getContentModuleClient()).toBe(client);
    const purge = vi.spyOn(client, 'purgeMembers');
    const notify = (value: unknown) => {
      session.current = value;
      for (const listener of session.listeners) listener(value);
    };

    notify({ user: { ...user, permissions: ['a', 'b'] } }); // a token renewal: same rights
    expect(purge).not.toHaveBeenCalled();
    notify({ user: { ...user, permissions: ['a'] } });
    notify(null);
    expect(purge).toHaveBeenCalledTimes(2);

    (client as unknown as { emit(event: ContentModuleEvent): void }).emit({ module: 'products' as ContentModuleKey, scope: 'public', type: 'validated' });
    unsubscribe();
    (client as unknown as { emit(event: ContentModuleEvent): void }).emit({ module: 'products' as ContentModuleKey, scope: 'public', type: 'updated' });
    expect(received).toEqual(['validated']);
  });

  it('fingerprints tenant, dealer, user and the sorted rights', () => {
    const user = { tenantId: 1, dealerId: 2, userId: 3, roles: ['b', 'a'] };
    expect(accountAuthorizationFingerprint({ user } as never)).toBe('[1,2,3,["a","b"],null]');
    expect(accountAuthorizationFingerprint(null)).toBe('anonymous');
  });
});
