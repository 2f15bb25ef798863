import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHostStore, FakeHttpBridge, routeFacilities, type FakeHttpReply } from '../test/fakeFacilities';
import { installFakeHost } from '../test/fakeHost';
import { ServiceError, isAbortError } from './errors';
import { readResponseText } from './http';
import {
  FallbackCacheAdapter,
  HostStoreCacheAdapter,
  IndexedDbCacheAdapter,
  MemoryCacheAdapter,
  WebStorageCacheAdapter,
  createRuntimeAdapter,
  detectRuntimeKind,
  hostAwareFetch,
  openExternal,
  parseJsonBytes,
  toWebviewUrl,
  type CacheAdapter,
} from './runtime';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

/** A host whose HTTP bridge answers with `respond`; the page's fetch serves the body URLs. */
function hostWithHttp(respond: (request: { url: string; method: string }) => FakeHttpReply = () => ({})) {
  const http = new FakeHttpBridge(respond);
  const host = installFakeHost({ facility: routeFacilities({ http: http.facility }) });
  vi.stubGlobal('fetch', vi.fn(http.fetch));
  return { http, host };
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** Lets pending promise reactions and stream pulls run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

describe('detectRuntimeKind', () => {
  it('tells the host from a plain browser by the command bridge', () => {
    expect(detectRuntimeKind()).toBe('web');
    installFakeHost();
    expect(detectRuntimeKind()).toBe('desktop');
  });
});

describe('hostAwareFetch outside the host', () => {
  it('is the browser fetch, called with the same arguments', async () => {
    const browserFetch = vi.fn(async () => new Response('x'));
    vi.stubGlobal('fetch', browserFetch);
    const init = { method: 'POST', body: 'b' };
    await hostAwareFetch('/content/products.json', init);
    expect(browserFetch).toHaveBeenCalledWith('/content/products.json', init);
  });
});

describe('hostAwareFetch inside the host', () => {
  it.each([
    ['a URL object', () => new URL('HTTPS://Static.Nivra.Example/nivra/app-content/a.json?x=1'), 'https://static.nivra.example/nivra/app-content/a.json?x=1'],
    ['absolute text', () => 'https://static.nivra.example/nivra/app-content/../app-content/a.json', 'https://static.nivra.example/nivra/app-content/a.json'],
    ['relative text, resolved against the page', () => '/app/v1/nivra/auth/me', new URL('/app/v1/nivra/auth/me', document.baseURI).href],
    ['a Request', () => new Request('https://api.nivra.example/app/v1/nivra/auth/me'), 'https://api.nivra.example/app/v1/nivra/auth/me'],
  ])('hands %s to the bridge as one canonical absolute URL', async (_case, input, expected) => {
    const { http } = hostWithHttp();
    await hostAwareFetch(input());
    expect(http.sent.map((request) => [request.method, request.url])).toEqual([['GET', expected]]);
  });

  it.each([
    ['text', { method: 'POST', body: '{"mobile":"13800000000"}', headers: { 'Content-Type': 'application/json', Accept: 'application/json' } },
      { body: '{"mobile":"13800000000"}', headers: [['accept', 'application/json'], ['content-type', 'application/json']] }],
    ['form parameters', { method: 'POST', body: new URLSearchParams({ q: '门板 系列' }) },
      { body: 'q=%E9%97%A8%E6%9D%BF+%E7%B3%BB%E5%88%97', headers: [['content-type', 'application/x-www-form-urlencoded;charset=UTF-8']] }],
    ['bytes that are not UTF-8', { method: 'PUT', body: new Uint8Array([0xff, 0x00, 0xfe]) },
      { body: null, bodyBase64: '/wD+', headers: [] }],
    ['no body', { method: 'delete' }, { body: null, headers: [] }],
  ] as const)('sends a body given as %s the way the platform encodes it', async (_case, init, expected) => {
    const { http } = hostWithHttp();
    await hostAwareFetch('https://api.nivra.example/app/v1/nivra/x', init as RequestInit);
    const [sent] = http.sent;
    expect({ body: sent?.body, headers: sent?.headers, ...(sent?.bodyBase64 === undefined ? {} : { bodyBase64: sent.bodyBase64 }) }).toEqual(expected);
    expect(sent?.method).toBe(String(init.method).toUpperCase());
  });

  it('answers with a real Response: status, headers, final URL and a body streamed from the host', async () => {
    const { http } = hostWithHttp(() => ({
      status: 201,
      statusText: 'Created',
      url: 'https://static.nivra.example/nivra/app-content/final.json',
      headers: [['Content-Type', 'application/json'], ['X-Bad Header', 'dropped'], ['ETag', '"r2"']],
      chunks: ['{"名称":', '"尼芙拉', '"}'],
    }));
    const response = await hostAwareFetch('https://static.nivra.example/nivra/app-content/start.json');
    expect(response).toBeInstanceOf(Response);
    expect([response.status, response.statusText, response.ok]).toEqual([201, 'Created', true]);
    expect([response.headers.get('content-type'), response.headers.get('etag')]).toEqual(['application/json', '"r2"']);
    expect([response.url, response.redirected]).toEqual(['https://static.nivra.example/nivra/app-content/final.json', true]);
    await expect(response.json()).resolves.toEqual({ 名称: '尼芙拉' });
    expect(http.bodyUrls).toEqual(['/__host/http/body/id-1']);
  });

  it.each([
    ['status 204', 'GET', 204],
    ['status 304', 'GET', 304],
    ['a HEAD request', 'HEAD', 200],
  ])('gives %s no body and releases the host body at once', async (_case, method, status) => {
    const { http } = hostWithHttp(() => ({ status, chunks: ['never read'] }));
    const response = await hostAwareFetch('https://api.nivra.example/app/v1/nivra/x', { method });
    expect([response.status, response.body]).toEqual([status, null]);
    expect(http.cancelled).toEqual(['id-1']);
    expect(http.bodyUrls).toEqual([]);
  });

  it('rejects like fetch, with a TypeError carrying the host text, when the bridge refuses or fails', async () => {
    hostWithHttp(() => ({ failure: 'HTTP request refused: the URL is not on the allow-list' }));
    const failure = hostAwareFetch('https://elsewhere.example/');
    await expect(failure).rejects.toBeInstanceOf(TypeError);
    await expect(failure).rejects.toThrow('HTTP request refused: the URL is not on the allow-list');
  });

  it('rejects a redirected response when the caller refuses redirects, and stops it in the host', async () => {
    const { http } = hostWithHttp(() => ({ url: 'https://static.nivra.example/elsewhere.pdf', chunks: ['%PDF-'] }));
    await expect(hostAwareFetch('https://static.nivra.example/a.pdf', { redirect: 'error' })).rejects.toBeInstanceOf(TypeError);
    expect(http.cancelled).toEqual(['id-1']);
    const followed = await hostAwareFetch('https://static.nivra.example/a.pdf');
    expect(followed.redirected).toBe(true);
  });

  it.each(['error', 'manual', 'follow'] as const)('tells the host the redirect mode %s, so it decides before any further request', async (redirect) => {
    const { http } = hostWithHttp();
    await hostAwareFetch('https://api.nivra.example/app/v1/nivra/x', { redirect });
    expect(http.sent.map((request) => request.redirect)).toEqual([redirect]);
  });

  it('never reaches the bridge when the signal is already aborted', async () => {
    const { http } = hostWithHttp();
    const controller = new AbortController();
    controller.abort();
    const failure = hostAwareFetch('https://api.nivra.example/app/v1/nivra/x', { signal: controller.signal });
    await expect(failure).rejects.toSatisfy(isAbortError);
    expect(http.sent).toEqual([]);
  });

  it('gives up at once when aborted while the head is awaited, and cancels the request when its head arrives', async () => {
    const head = deferred();
    const { http } = hostWithHttp(() => ({ until: head.promise, chunks: ['late'] }));
    const controller = new AbortController();
    const failure = hostAwareFetch(new Request('https://api.nivra.example/app/v1/nivra/x', { signal: controller.signal }));
    await settle();
    controller.abort();
    await expect(failure).rejects.toSatisfy(isAbortError);
    expect(http.cancelled).toEqual([]);
    head.resolve();
    await settle();
    expect(http.cancelled).toEqual(['id-1']);
  });

  it('errors the body stream and stops the transfer in the page and the host when aborted while streaming', async () => {
    const { http } = hostWithHttp(() => ({ chunks: ['first '], endless: true }));
    const controller = new AbortController();
    const response = await hostAwareFetch('https://api.nivra.example/app/v1/nivra/x', { signal: controller.signal });
    const reader = response.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('first ');
    const pending = reader.read();
    controller.abort();
    await expect(pending).rejects.toSatisfy(isAbortError);
    await settle();
    expect(http.cancelled).toEqual(['id-1']);
    expect(http.bodiesStopped).toEqual(['id-1']);
  });

  it('stops the transfer when the reader cancels the body', async () => {
    const { http } = hostWithHttp(() => ({ chunks: ['a', 'b', 'c'], endless: true }));
    const response = await hostAwareFetch('https://api.nivra.example/app/v1/nivra/x');
    const reader = response.body!.getReader();
    await reader.read();
    await reader.cancel();
    await settle();
    expect(http.cancelled).toEqual(['id-1']);
    expect(http.bodiesStopped).toEqual(['id-1']);
    expect(http.chunksRead.get('id-1')).toBe(1);
  });

  it('feeds the size-limited readers: a bridged body crossing the limit is stopped in that chunk', async () => {
    const { http } = hostWithHttp(() => ({ chunks: ['12345', '67890', 'abcde', 'fghij'] }));
    const response = await hostAwareFetch('https://api.nivra.example/app/v1/nivra/x');
    await expect(readResponseText(response, 8)).rejects.toMatchObject({ code: 'response_too_large' });
    await settle();
    expect(http.chunksRead.get('id-1')).toBe(2);
    expect(http.cancelled).toEqual(['id-1']);
  });
});

describe('hostAwareFetch with the host\'s body reader', () => {
  function hostWithBodyReader(respond: () => FakeHttpReply) {
    const http = new FakeHttpBridge(respond);
    installFakeHost({ facility: routeFacilities({ http: http.facility }), readHttpBody: http.readHttpBody });
    vi.stubGlobal('fetch', vi.fn(http.fetch));
    return http;
  }

  it('streams the pieces, a character cut between two of them included, each read acknowledging the ones before', async () => {
    const text = encoder.encode('{"名称":"尼芙拉"}');
    const cut = text.indexOf(0xe5) + 1; // inside the first character of "名称"
    const http = hostWithBodyReader(() => ({ chunks: [text.subarray(0, cut), text.subarray(cut)] }));
    const response = await hostAwareFetch('https://static.nivra.example/nivra/app-content/a.json');
    await expect(response.json()).resolves.toEqual({ 名称: '尼芙拉' });
    expect(http.bodyReads).toEqual([['id-1', 0], ['id-1', cut], ['id-1', text.length]]);
    expect(http.bodyUrls).toEqual([]);
  });

  it('cancels the transfer in the host when the body is cancelled or fails there', async () => {
    const http = hostWithBodyReader(() => ({ chunks: ['first'], endless: true }));
    const reader = (await hostAwareFetch('https://static.nivra.example/nivra/app-content/live')).body!.getReader();
    expect(decoder.decode((await reader.read()).value)).toBe('first');
    const pending = reader.read();
    await settle();
    await reader.cancel();
    await expect(pending).resolves.toEqual({ done: true, value: undefined });
    expect(http.cancelled).toEqual(['id-1']);

    const failing = new FakeHttpBridge(() => ({}));
    installFakeHost({
      facility: routeFacilities({ http: failing.facility }),
      readHttpBody: async () => Promise.reject(new Error('HTTP request failed: Failure when receiving data from the peer')),
    });
    const response = await hostAwareFetch('https://static.nivra.example/nivra/app-content/cut');
    await expect(response.text()).rejects.toThrow('HTTP request failed: Failure when receiving data from the peer');
    expect(failing.cancelled).toEqual(['id-1']);
  });
});

describe('cache adapters', () => {
  it('memory: keeps values until removed', async () => {
    const cache = new MemoryCacheAdapter();
    await cache.set('k', 'v');
    expect(await cache.get('k')).toBe('v');
    await cache.remove('k');
    expect(await cache.get('k')).toBeNull();
  });

  describe('web storage', () => {
    it('keeps entries under the namespace, a colon and the key', async () => {
      const cache = new WebStorageCacheAdapter(localStorage);
      await cache.set('catalog:gallery', '{}');
      expect(localStorage.getItem('nivra.desktop:catalog:gallery')).toBe('{}');
      expect(await new WebStorageCacheAdapter(localStorage, 'other').get('catalog:gallery')).toBeNull();
      await cache.remove('catalog:gallery');
      expect(localStorage.length).toBe(0);
    });

    it('reads null on a read error, reports a write error and ignores a remove error', async () => {
      const failing = {
        getItem: () => {
          throw new Error('denied');
        },
        setItem: () => {
          throw new DOMException('quota', 'QuotaExceededError');
        },
        removeItem: () => {
          throw new Error('denied');
        },
      } as unknown as Storage;
      const cache = new WebStorageCacheAdapter(failing);
      await expect(cache.get('k')).resolves.toBeNull();
      await expect(cache.set('k', 'v')).rejects.toMatchObject({ name: 'ServiceError', code: 'service_unavailable', message: '无法写入本地缓存' });
      await expect(cache.remove('k')).resolves.toBeUndefined();
    });
  });

  describe('IndexedDB', () => {
    let databaseName: string;
    let counter = 0;
    beforeEach(() => {
      databaseName = `cache-test-${++counter}`;
    });

    it('creates its store on first open and keeps values under the plain key', async () => {
      const cache = new IndexedDbCacheAdapter(databaseName);
      await cache.set('k', '值');
      expect(await new IndexedDbCacheAdapter(databaseName).get('k')).toBe('值');
      await cache.remove('k');
      expect(await cache.get('k')).toBeNull();
    });

    it('reads a value that is not text as null', async () => {
      const cache = new IndexedDbCacheAdapter(databaseName);
      await cache.set('warm-up', 'x');
      await new Promise<void>((resolve, reject) => {
        const open = indexedDB.open(databaseName, 1);
        open.onsuccess = () => {
          const transaction = open.result.transaction('entries', 'readwrite');
          transaction.objectStore('entries').put({ not: 'text' }, 'k');
          transaction.oncomplete = () => {
            open.result.close();
            resolve();
          };
          transaction.onerror = () => reject(transaction.error);
        };
      });
      expect(await cache.get('k')).toBeNull();
    });

    it('lets the database be deleted while it is open, and opens it again afterwards', async () => {
      const cache = new IndexedDbCacheAdapter(databaseName);
      await cache.set('k', 'v');
      await new Promise<void>((resolve, reject) => {
        const deletion = indexedDB.deleteDatabase(databaseName);
        deletion.onsuccess = () => resolve();
        deletion.onerror = () => reject(deletion.error);
        deletion.onblocked = () => reject(new Error('blocked'));
      });
      expect(await cache.get('k')).toBeNull();
      await cache.set('k', 'again');
      expect(await cache.get('k')).toBe('again');
    });

    it('fails with "IndexedDB failed" when the database lacks its store', async () => {
      await new Promise<void>((resolve) => {
        const open = indexedDB.open(databaseName, 1);
        open.onsuccess = () => {
          open.result.close();
          resolve();
        };
      });
      await expect(new IndexedDbCacheAdapter(databaseName).get('k')).rejects.toThrow('IndexedDB failed');
    });

    /** An IndexedDB whose open request or transaction fires the given event. */
    function failingFactory(open: 'error' | 'blocked' | 'throw' | 'ok', transactionEvent?: 'request-error' | 'abort'): IDBFactory {
      const request: Record<string, unknown> = {};
      const database = {
        objectStoreNames: { contains: () => true },
        transaction: () => {
          const operation: Record<string, unknown> = { error: new Error('inner') };
          const transaction: Record<string, unknown> = { error: new Error('inner'), objectStore: () => ({ get: () => operation }) };
          setTimeout(() => {
            if (transactionEvent === 'request-error') (operation.onerror as () => void)();
            else (transaction.onabort as () => void)();
          });
          return transaction;
        },
      };
      return {
        open: () => {
          if (open === 'throw') throw new Error('SecurityError');
          setTimeout(() => {
            if (open === 'error') (request.onerror as () => void)();
            else if (open === 'blocked') (request.onblocked as () => void)();
            else {
              request.result = database;
              (request.onsuccess as () => void)();
            }
          });
          return request;
        },
      } as unknown as IDBFactory;
    }

    it.each([
      ['the open request fails', failingFactory('error'), 'IndexedDB open failed'],
      ['opening throws', failingFactory('throw'), 'IndexedDB open failed'],
      ['the open is blocked', failingFactory('blocked'), 'IndexedDB open blocked'],
      ['the request fails', failingFactory('ok', 'request-error'), 'IndexedDB request failed'],
      ['the transaction aborts', failingFactory('ok', 'abort'), 'IndexedDB aborted'],
    ])('rejects with its own text when %s', async (_case, factory, message) => {
      await expect(new IndexedDbCacheAdapter('x', 'entries', factory).get('k')).rejects.toThrow(message);
    });
  });

  describe('fallback pair', () => {
    function adapter(overrides: Partial<CacheAdapter> = {}) {
      const memory = new MemoryCacheAdapter();
      return {
        get: vi.fn(overrides.get ?? ((key: string) => memory.get(key))),
        set: vi.fn(overrides.set ?? ((key: string, value: string) => memory.set(key, value))),
        remove: vi.fn(overrides.remove ?? ((key: string) => memory.remove(key))),
      };
    }
    const fail = async () => {
      throw new Error('IndexedDB failed');
    };

    it.each([
      ['the primary holds the key', adapter({ get: async () => 'primary' }), 'primary', 0],
      ['the primary yields null', adapter({ get: async () => null }), 'fallback', 1],
      ['the primary fails', adapter({ get: fail }), 'fallback', 1],
    ])('reads the fallback only when needed: %s', async (_case, primary, expected, fallbackReads) => {
      const fallback = adapter({ get: async () => 'fallback' });
      await expect(new FallbackCacheAdapter(primary, fallback).get('k')).resolves.toBe(expected);
      expect(fallback.get).toHaveBeenCalledTimes(fallbackReads);
    });

    it('writes the fallback only when the primary fails, and reports a failure of both', async () => {
      const fallback = adapter();
      await new FallbackCacheAdapter(adapter(), fallback).set('k', 'v');
      expect(fallback.set).not.toHaveBeenCalled();
      await new FallbackCacheAdapter(adapter({ set: fail }), fallback).set('k', 'v');
      expect(fallback.set).toHaveBeenCalledWith('k', 'v');
      const storageFull = new WebStorageCacheAdapter({ setItem: () => { throw new Error('full'); } } as unknown as Storage);
      await expect(new FallbackCacheAdapter(adapter({ set: fail }), storageFull).set('k', 'v')).rejects.toThrow('无法写入本地缓存');
    });

    it('removes from both, ignoring failures', async () => {
      const primary = adapter({ remove: fail });
      const fallback = adapter();
      await expect(new FallbackCacheAdapter(primary, fallback).remove('k')).resolves.toBeUndefined();
      expect(fallback.remove).toHaveBeenCalledWith('k');
    });
  });

  describe('host store', () => {
    async function openStore(store = new FakeHostStore()) {
      installFakeHost({ facility: routeFacilities({ store: store.facility }) });
      return { store, cache: await HostStoreCacheAdapter.open() };
    }

    it('opens its file without automatic saving and with empty defaults, and saves after every change', async () => {
      const { store, cache } = await openStore();
      await cache.set('a', '1');
      await cache.remove('a');
      expect(store.log).toEqual([
        'load nivra-desktop-cache.json {"defaults":{},"autoSave":false}',
        'set-text nivra.desktop:a',
        'save nivra-desktop-cache.json',
        'delete nivra.desktop:a',
        'save nivra-desktop-cache.json',
      ]);
    });

    it('keeps what was written across a restart of the client, and two quick writes save twice in order', async () => {
      const { store, cache } = await openStore();
      await Promise.all([cache.set('catalog', 'v1'), cache.set('catalog', 'v2')]);
      expect(store.log.slice(1)).toEqual(['set-text nivra.desktop:catalog', 'save nivra-desktop-cache.json', 'set-text nivra.desktop:catalog', 'save nivra-desktop-cache.json']);
      const { cache: afterRestart } = await openStore(store.restart());
      expect(await afterRestart.get('catalog')).toBe('v2');
    });

    it('reads anything but text as null', async () => {
      const store = new FakeHostStore(new Map([['nivra-desktop-cache.json', '{"nivra.desktop:n":5,"nivra.desktop:o":{"a":1},"n":"x"}']]));
      const { cache } = await openStore(store);
      expect([await cache.get('n'), await cache.get('o'), await cache.get('missing')]).toEqual([null, null, null]);
    });

    it('refuses text with a lone surrogate without sending it, which would change it', async () => {
      const { store, cache } = await openStore();
      const text = 'a\u00e9\u4e2d\u{1f600}\uffff\u{10ffff}';
      await cache.set('k', text);
      expect(await cache.get('k')).toBe(text);
      await expect(cache.set('bad', 'x\ud800y')).rejects.toMatchObject({ code: 'service_unavailable', message: '无法写入本地缓存' });
      expect(store.log.filter((line) => line.includes('bad'))).toEqual([]);
    });

    it.each([
      ['through the web process extension, as they are', 'shared-memory', 'set-text nivra.desktop:k (bytes)'],
      ['decoded in the page where the host has no extension', undefined, 'set-text nivra.desktop:k'],
    ])('writes UTF-8 bytes %s, saved at once; bytes that are not strict UTF-8 are refused', async (_, storeText, logged) => {
      const store = new FakeHostStore();
      const host = installFakeHost({ facility: routeFacilities({ store: store.facility }), ...(storeText ? { storeText } : {}) });
      const cache = await HostStoreCacheAdapter.open();
      const text = '{"名":"a\u00e9\u4e2d\u{1f600}\uffff\u{10ffff}"}';
      const bytes = encoder.encode(text);
      await cache.setUtf8(`k`, bytes);
      expect(await cache.get('k')).toBe(text);
      expect(store.log.slice(1, 3)).toEqual([logged, 'save nivra-desktop-cache.json']);
      const sent = host.facility.mock.calls.find(([, operation]) => operation === 'set-text')?.[3];
      if (storeText) expect(sent).toBe(bytes);
      else expect(sent).toBe(text);

      for (const bad of [[0xc0, 0x80], [0xed, 0xa0, 0x80], [0x7b, 0xf4, 0x90, 0x80, 0x80], [0xe4, 0xb8]]) {
        await expect(cache.setUtf8('k', new Uint8Array(bad))).rejects.toMatchObject({ code: 'service_unavailable', message: '无法写入本地缓存' });
      }
      expect(await cache.get('k')).toBe(text);
    });

    it.each(['set-text'])('reports a failed %s as a cache write failure; a failed remove is ignored', async (operation) => {
      const { store, cache } = await openStore();
      store.failures.set(operation, '无法写入存储文件：磁盘已满');
      await expect(cache.set('k', 'v')).rejects.toMatchObject({ code: 'service_unavailable', message: '无法写入本地缓存' });
      await expect(cache.remove('k')).resolves.toBeUndefined();
    });
  });
});

describe('parseJsonBytes', () => {
  const value = { 名称: 'é', n: [1, 0.5], e: '\u00e9"\\', pairs: '\u{1f600}\u{10ffff}\uffff' };
  const good = encoder.encode(JSON.stringify(value));

  it('in the page: the value JSON.parse gives; bytes that are not strict UTF-8 JSON are refused', async () => {
    expect(await parseJsonBytes(good)).toEqual(value);
    expect(Object.is(((await parseJsonBytes(encoder.encode('[-0]'))) as number[])[0], -0)).toBe(true);
    for (const bad of [
      [0x22, 0xc0, 0xa2, 0x22], // overlong
      [0x22, 0xed, 0xa0, 0x80, 0x22], // a UTF-16 surrogate
      [0x22, 0xf4, 0x90, 0x80, 0x80, 0x22], // above U+10FFFF
      [0x22, 0xe4, 0xb8, 0x22], // cut short
      [0xef, 0xbb, 0xbf, 0x7b, 0x7d], // a byte order mark
      [0x7b, 0x7d, 0x20, 0x78], // not JSON
      [],
    ]) {
      await expect(parseJsonBytes(new Uint8Array(bad))).rejects.toThrow();
    }
  });

  it('in the host: the web process extension parses the bytes, and its failure text is the error', async () => {
    const parse = vi.fn(async (bytes: Uint8Array) => (bytes.length > 2 ? { parsed: bytes.length } : Promise.reject('the bytes are not a UTF-8 JSON text')));
    installFakeHost({ parseJsonBytes: parse });
    expect(await parseJsonBytes(good)).toEqual({ parsed: good.length });
    expect(parse.mock.calls[0]?.[0]).toBe(good);
    await expect(parseJsonBytes(new Uint8Array([0x7b]))).rejects.toThrow(new Error('the bytes are not a UTF-8 JSON text'));
  });
});

describe('createRuntimeAdapter', () => {
  it('in the host: the host store on the given file, and hostAwareFetch', async () => {
    const store = new FakeHostStore();
    installFakeHost({ facility: routeFacilities({ store: store.facility }) });
    const adapter = await createRuntimeAdapter({ storeFilename: 'other-cache.json' });
    expect(adapter.kind).toBe('desktop');
    expect(adapter.cache).toBeInstanceOf(HostStoreCacheAdapter);
    expect(adapter.fetch).toBe(hostAwareFetch);
    await adapter.cache.set('k', 'v');
    expect(store.files.get('other-cache.json')).toBe('{"nivra.desktop:k":"v"}');
  });

  it.each([
    ['missing', undefined],
    ['refusing to open its file', '无法读取存储文件 nivra-desktop-cache.json：unexpected end of data'],
  ])('in the host with the store facility %s: IndexedDB in front of local storage instead', async (_case, loadFailure) => {
    const store = new FakeHostStore();
    if (loadFailure) store.failures.set('load', loadFailure);
    installFakeHost({ facility: routeFacilities(loadFailure ? { store: store.facility } : {}) });
    const adapter = await createRuntimeAdapter();
    expect(adapter.cache).toBeInstanceOf(FallbackCacheAdapter);
    await adapter.cache.set('k', 'v');
    expect(await new IndexedDbCacheAdapter().get('k')).toBe('v');
    localStorage.setItem('nivra.desktop:only-local', 'old');
    expect(await adapter.cache.get('only-local')).toBe('old');
  });

  it('in a browser: the browser cache and the browser fetch bound to the global object', async () => {
    const browserFetch = vi.fn(function (this: unknown) {
      return Promise.resolve(new Response(this === globalThis ? 'bound' : 'unbound'));
    });
    vi.stubGlobal('fetch', browserFetch);
    const adapter = await createRuntimeAdapter();
    expect(adapter.kind).toBe('web');
    expect(adapter.cache).toBeInstanceOf(FallbackCacheAdapter);
    await expect((await adapter.fetch('https://x.example/')).text()).resolves.toBe('bound');
  });

  it.each([
    ['without IndexedDB', { indexedDB: undefined }, WebStorageCacheAdapter],
    ['without usable local storage', { indexedDB: undefined, localStorage: 'throws' }, MemoryCacheAdapter],
  ])('in a browser %s: the next best cache', async (_case, globals, expected) => {
    vi.stubGlobal('indexedDB', globals.indexedDB);
    if ('localStorage' in globals) {
      vi.stubGlobal('localStorage', {
        getItem: () => {
          throw new DOMException('denied', 'SecurityError');
        },
      });
    }
    expect((await createRuntimeAdapter()).cache).toBeInstanceOf(expected);
  });

  it('takes every member from the options', async () => {
    const cache = new MemoryCacheAdapter();
    const fetch = vi.fn();
    const now = () => new Date(0);
    const adapter = await createRuntimeAdapter({ kind: 'desktop', cache, fetch, now });
    expect([adapter.kind, adapter.cache, adapter.fetch, adapter.now()]).toEqual(['desktop', cache, fetch, new Date(0)]);
  });

  it('fails with "invalid_configuration" when there is no fetch function', async () => {
    vi.stubGlobal('fetch', undefined);
    await expect(createRuntimeAdapter({ cache: new MemoryCacheAdapter() })).rejects.toMatchObject({
      code: 'invalid_configuration',
      message: '当前环境不支持网络请求',
    });
  });

  it('reads the clock and the online flag', async () => {
    const adapter = await createRuntimeAdapter({ cache: new MemoryCacheAdapter() });
    expect(Math.abs(adapter.now().getTime() - Date.now())).toBeLessThan(1000);
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    expect(adapter.isOnline()).toBe(false);
    vi.stubGlobal('navigator', undefined);
    expect(adapter.isOnline()).toBe(true);
  });
});

describe('openExternal', () => {
  it.each([
    'javascript:alert(1)',
    'file:///C:/Windows/system.ini',
    'mailto:sales@nivra.example',
    'data:text/html,<script>1</script>',
    'https://user:secret@www.nivra.example/',
    'https://user@www.nivra.example/',
    'https://:secret@www.nivra.example/',
    '//www.nivra.example/',
    'www.nivra.example',
    '',
  ])('refuses %j with "外部链接无效" before anything is opened', async (url) => {
    const host = installFakeHost();
    const open = vi.spyOn(window, 'open');
    await expect(openExternal(url)).rejects.toMatchObject({ code: 'untrusted_url', message: '外部链接无效' });
    expect(host.facility).not.toHaveBeenCalled();
    expect(open).not.toHaveBeenCalled();
  });

  it('in a browser opens a new tab without opener or referrer and ignores the null result', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await expect(openExternal('HTTPS://www.nivra.example/案例')).resolves.toBeUndefined();
    expect(open).toHaveBeenCalledWith('https://www.nivra.example/%E6%A1%88%E4%BE%8B', '_blank', 'noopener,noreferrer');
  });

  it('without a window fails with "当前环境无法打开外部链接"', async () => {
    vi.stubGlobal('window', undefined);
    await expect(openExternal('https://www.nivra.example/')).rejects.toMatchObject({
      code: 'service_unavailable',
      message: '当前环境无法打开外部链接',
    });
  });

  it.each([
    ['succeeds', null, undefined],
    ['is missing', new Error('unknown facility operation opener.open-url'), '外部链接组件不可用'],
    ['is not granted to the window', new Error('the opener facility is not available to this window'), '外部链接组件不可用'],
    ['refuses the URL', new Error('打开外部链接失败：地址不在允许范围内'), '打开外部链接失败：地址不在允许范围内'],
  ])('in the host hands the URL to the opener, which %s', async (_case, failure, message) => {
    const host = installFakeHost({ facility: async () => (failure ? Promise.reject(failure) : null) });
    const result = openExternal('https://www.nivra.example/');
    if (message === undefined) await expect(result).resolves.toBeUndefined();
    else await expect(result).rejects.toMatchObject({ code: 'service_unavailable', message });
    expect(host.facility).toHaveBeenCalledWith('opener', 'open-url', { url: 'https://www.nivra.example/' });
  });
});

describe('toWebviewUrl', () => {
  it.each(['https://static.nivra.example/a.jpg', 'BLOB:nivra://app/1', 'asset://localhost/x', 'nivra://app/x', 'a+b.c-d:rest', 'C:\\Users\\a.jpg'])(
    'returns %j unchanged everywhere, as it already has a scheme',
    (url) => {
      expect(toWebviewUrl(url)).toBe(url);
      installFakeHost();
      expect(toWebviewUrl(url)).toBe(url);
    },
  );

  it('returns a plain path unchanged outside the host and fails inside it, which has no converter', () => {
    expect(toWebviewUrl('/home/u/视频.mp4')).toBe('/home/u/视频.mp4');
    installFakeHost();
    expect(() => toWebviewUrl('/home/u/视频.mp4')).toThrow(ServiceError);
    expect(() => toWebviewUrl('1x:/not-a-scheme')).toThrow(expect.objectContaining({ code: 'service_unavailable', message: '桌面客户端的资源转换接口不可用' }));
  });
});
