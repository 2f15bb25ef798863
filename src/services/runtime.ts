// The runtime seam of the UI's services. Inside the desktop host every request goes through the
// host's HTTP bridge (bound by the host's allow-list, not by the browser's cross-origin rules) and
// the cache lives in a store file of the host; in a browser preview and under test the browser's
// own fetch and storage serve instead. Services take these members from a `RuntimeAdapter` and
// never import host facilities themselves.

import { ServiceError } from './errors';
import { hostHttp, hostJson, hostOpener, hostStore, isHostFacilityMissing, isHostRuntime, type HostHttpRequest } from './hostBridge';
import { decodeStrictUtf8, parseStrictUtf8Json } from './strictUtf8';

export type RuntimeKind = 'web' | 'desktop';

/** An asynchronous string store. */
export interface CacheAdapter {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
  /**
   * Optional: the value the stored JSON text of `key` describes, for callers that would parse the
   * text at once (a store can then parse it without handing the page the text); null when the
   * key is missing, cannot be read or does not hold JSON.
   */
  getJson?(key: string): Promise<{ value: unknown } | null>;
  /**
   * Optional: sets `key` to the text whose strict UTF-8 form is `bytes`, as `set` of that text
   * would, for callers that hold the bytes (a download) and not the text; a store can then keep
   * them without the page ever making the text. Bytes that are not strict UTF-8 are refused.
   */
  setUtf8?(key: string, bytes: Uint8Array): Promise<void>;
}

export type FetchFunction = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>;

export interface RuntimeAdapter {
  readonly kind: RuntimeKind;
  readonly cache: CacheAdapter;
  readonly fetch: FetchFunction;
  now(): Date;
  /** The browser's online flag; true where there is no navigator. */
  isOnline(): boolean;
  /** Opens an http or https URL outside the UI. */
  openExternal(url: string): Promise<void>;
  /** Turns a local file path into a URL the web view can load. */
  toWebviewUrl(path: string): string;
}

export interface RuntimeAdapterOptions {
  kind?: RuntimeKind;
  cache?: CacheAdapter;
  storeFilename?: string;
  fetch?: FetchFunction;
  now?: () => Date;
}

/** Key namespace of the cache entries in local storage and in the host's store file. */
export const CACHE_KEY_NAMESPACE = 'nivra.desktop';
/** The host store file that holds the content cache. */
export const DESKTOP_CACHE_STORE_FILENAME = 'nivra-desktop-cache.json';
export const CACHE_DATABASE_NAME = 'nivra-desktop-cache';
export const CACHE_OBJECT_STORE_NAME = 'entries';

const CACHE_WRITE_FAILED = '无法写入本地缓存';

export function detectRuntimeKind(): RuntimeKind {
  return isHostRuntime() ? 'desktop' : 'web';
}

// ---------------------------------------------------------------------------------------------
// Fetch

function abortReason(signal: AbortSignal): unknown {
  if (signal.reason !== undefined) return signal.reason;
  return new DOMException('The operation was aborted.', 'AbortError');
}

function isRequest(input: unknown): input is Request {
  return typeof Request !== 'undefined' && input instanceof Request;
}

/** The one absolute URL a request goes to: URL objects by their text, relative text against the page. */
function absoluteRequestUrl(input: RequestInfo | URL): string {
  if (isRequest(input)) return input.url;
  if (typeof input === 'object' && input !== null && typeof (input as URL).href === 'string') return new URL((input as URL).href).href;
  const base = typeof document !== 'undefined' ? document.baseURI : (globalThis as { location?: Location }).location?.href;
  return new URL(String(input), base).href;
}

function utf8OrNull(bytes: Uint8Array): string | null {
  try {
    return decodeStrictUtf8(bytes);
  } catch {
    return null;
  }
}

function base64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let offset = 0; offset < bytes.length; offset += step) {
    binary += String.fromCharCode(...bytes.subarray(offset, offset + step));
  }
  return btoa(binary);
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const REASON_PHRASE = /^[\t\x20-\x7e\x80-\xff]*$/;

function cancelBridgedRequest(id: string): void {
  hostHttp.cancel(id).catch(() => {
    // Already finished or dropped by the host: nothing left to stop.
  });
}

/**
 * The response body of a bridged request, streamed: read piece by piece through the host's body
 * reader where it offers one, else fetched from the host's body URL on first read. Cancelling the
 * stream or aborting the caller's signal stops the transfer in the page and in the host.
 */
/** Consumed bytes are acknowledged in steps of this size, well inside the host's window. */
const BODY_ACK_STEP = 1024 * 1024;

function bridgedBody(id: string, signal: AbortSignal | null): ReadableStream<Uint8Array> {
  const readPiece = hostHttp.bodyReader();
  const transfer = new AbortController();
  let received = 0;
  let acknowledged = 0;
  let reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
  let settled = false;
  let output!: ReadableStreamDefaultController<Uint8Array>;

  const detach = () => {
    settled = true;
    signal?.removeEventListener('abort', onAbort);
  };
  const stop = (reason: unknown) => {
    if (settled) return;
    detach();
    transfer.abort(reason);
    reader?.cancel(reason).catch(() => {});
    cancelBridgedRequest(id);
  };
  function onAbort() {
    if (settled || !signal) return;
    const reason = abortReason(signal);
    stop(reason);
    output.error(reason);
  }
  signal?.addEventListener('abort', onAbort, { once: true });

  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        output = controller;
      },
      async pull(controller) {
        try {
          if (readPiece) {
            // Large pieces from the host; each read acknowledges what came before it.
            const piece = await readPiece(id, received);
            if (settled) return;
            if (piece === null) {
              detach();
              controller.close();
              return;
            }
            received += piece.byteLength;
            if (piece.byteLength > 0) controller.enqueue(piece);
            return;
          }
          if (!reader) {
            const response = await globalThis.fetch(hostHttp.bodyUrl(id), { signal: transfer.signal, cache: 'no-store' });
            if (!response.ok || !response.body) {
              await response.body?.cancel().catch(() => {});
              throw new TypeError(`HTTP response body unavailable (${response.status})`);
            }
            if (settled) {
              await response.body.cancel().catch(() => {});
              return;
            }
            reader = response.body.getReader();
          }
          const { done, value } = await reader.read();
          if (settled) return;
          if (done) {
            detach();
            controller.close();
            return;
          }
          controller.enqueue(value);
          received += value.byteLength;
          if (received - acknowledged >= BODY_ACK_STEP) {
            acknowledged = received;
            hostHttp.ack(id, received).catch(() => {
              // A finished or cancelled transfer needs no more acknowledgements.
            });
          }
        } catch (error) {
          if (settled) return;
          stop(error);
          controller.error(error);
        }
      },
      cancel(reason) {
        stop(reason);
      },
    },
    { highWaterMark: 0 },
  );
}

async function bridgedFetch(input: RequestInfo | URL, init: RequestInit = {}): Promise<Response> {
  const signal = init.signal !== undefined ? init.signal : isRequest(input) ? input.signal : null;
  if (signal?.aborted) throw abortReason(signal);

  const url = absoluteRequestUrl(input);
  // Let the platform normalise method, headers and body exactly as its fetch would.
  const { signal: _callerSignal, ...requestInit } = init;
  const request = new Request(isRequest(input) ? input : url, { ...requestInit, signal: null });
  const method = request.method.toUpperCase();
  // Some engines do not expose `Request.body`; reading the request covers every body type.
  const bodyBytes = method === 'GET' || method === 'HEAD' ? null : new Uint8Array(await request.arrayBuffer());
  if (signal?.aborted) throw abortReason(signal);

  const bridged: HostHttpRequest = {
    method: request.method,
    url,
    headers: [...request.headers],
    body: null,
    flowControl: true,
    // The host decides before it sends anything to the redirect target.
    redirect: request.redirect,
  };
  if (bodyBytes !== null && (bodyBytes.byteLength > 0 || request.body != null)) {
    const text = utf8OrNull(bodyBytes);
    if (text !== null) bridged.body = text;
    else bridged.bodyBase64 = base64(bodyBytes);
  }

  // The bridge names a request only with its head, so a caller who gives up before the head
  // arrives is answered at once and the request is cancelled as soon as its id is known.
  let abandoned = false;
  let arrivedId: string | null = null;
  const sent = hostHttp.send(bridged);
  sent.then(
    (arrived) => {
      arrivedId = arrived.id;
      if (abandoned) cancelBridgedRequest(arrived.id);
    },
    () => {},
  );

  const head = await new Promise<Awaited<typeof sent>>((resolve, reject) => {
    const onAbort = () => {
      if (!abandoned && arrivedId !== null) cancelBridgedRequest(arrivedId);
      abandoned = true;
      reject(abortReason(signal as AbortSignal));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    sent.then(
      (value) => {
        signal?.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal?.removeEventListener('abort', onAbort);
        const message = error instanceof Error ? error.message : String(error);
        reject(new TypeError(message, { cause: error }));
      },
    );
  });

  if (signal?.aborted) {
    if (!abandoned) cancelBridgedRequest(head.id);
    throw abortReason(signal);
  }

  let finalUrl: string;
  try {
    finalUrl = new URL(head.url).href;
  } catch {
    finalUrl = url;
  }
  const refuse = (message: string) => {
    cancelBridgedRequest(head.id);
    return new TypeError(message);
  };
  const withoutFragment = (text: string) => text.split('#', 1)[0];
  if (request.redirect !== 'follow' && withoutFragment(finalUrl) !== withoutFragment(url)) throw refuse('HTTP request was redirected, which the caller does not allow');
  if (head.status < 200 || head.status > 599) throw refuse(`HTTP response status ${head.status} is not supported`);

  const headers = new Headers();
  for (const [name, value] of head.headers) {
    try {
      headers.append(name, value);
    } catch {
      // A header that a response may not carry; the platform's fetch drops it the same way.
    }
  }
  const statusText = REASON_PHRASE.test(head.statusText) ? head.statusText : '';
  const withoutBody = NULL_BODY_STATUSES.has(head.status) || method === 'HEAD' || method === 'CONNECT';
  if (withoutBody) cancelBridgedRequest(head.id);
  const response = new Response(withoutBody ? null : bridgedBody(head.id, signal), { status: head.status, statusText, headers });
  // The constructor cannot set these; a fetched response reports where it came from.
  Object.defineProperty(response, 'url', { value: finalUrl, enumerable: true, configurable: true });
  Object.defineProperty(response, 'redirected', { value: withoutFragment(finalUrl) !== withoutFragment(url), enumerable: true, configurable: true });
  return response;
}

/**
 * The UI's fetch. Outside the host it is the browser's fetch. Inside the host the request goes
 * through the host's HTTP bridge with one canonical absolute URL (relative text resolves against
 * the page, as fetch does), and the result is a real `Response` whose body streams from the host.
 * The caller's signal stops the request before it is sent, while the head is awaited and while
 * the body streams.
 */
export function hostAwareFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  if (!isHostRuntime()) return globalThis.fetch(input, init);
  return bridgedFetch(input, init);
}

// ---------------------------------------------------------------------------------------------
// JSON bytes

/**
 * The value of the JSON text whose strict UTF-8 form is `bytes`, as `JSON.parse` of that text
 * gives it (a byte order mark is not skipped: it makes the text not JSON); rejects bytes that are
 * not strict UTF-8 or not JSON. Inside the host the web process extension parses them where it
 * offers that, so the page never holds the text (for a 40 MiB download a 16-bit string of about
 * 80 MB, which stays until the engine's next full collection); elsewhere they are decoded and
 * parsed here.
 */
export async function parseJsonBytes(bytes: Uint8Array): Promise<unknown> {
  const parse = hostJson.bytesParser();
  if (parse) return parse(bytes);
  return parseStrictUtf8Json(bytes);
}

// ---------------------------------------------------------------------------------------------
// Cache adapters

/** A map in memory; lost on reload. */
export class MemoryCacheAdapter implements CacheAdapter {
  private readonly entries = new Map<string, string>();

  async get(key: string): Promise<string | null> {
    return this.entries.get(key) ?? null;
  }

  async set(key: string, value: string): Promise<void> {
    this.entries.set(key, value);
  }

  async remove(key: string): Promise<void> {
    this.entries.delete(key);
  }
}

/** Entries of a web storage under "namespace:key". */
export class WebStorageCacheAdapter implements CacheAdapter {
  constructor(
    private readonly storage: Storage,
    private readonly namespace: string = CACHE_KEY_NAMESPACE,
  ) {}

  private key(key: string): string {
    return `${this.namespace}:${key}`;
  }

  async get(key: string): Promise<string | null> {
    try {
      return this.storage.getItem(this.key(key));
    } catch {
      return null;
    }
  }

  async set(key: string, value: string): Promise<void> {
    try {
      this.storage.setItem(this.key(key), value);
    } catch (error) {
      throw new ServiceError('service_unavailable', CACHE_WRITE_FAILED, { cause: error });
    }
  }

  async remove(key: string): Promise<void> {
    try {
      this.storage.removeItem(this.key(key));
    } catch {
      // Best effort.
    }
  }
}

/** One object store of an IndexedDB database (version 1); values under the plain key. */
export class IndexedDbCacheAdapter implements CacheAdapter {
  private database: Promise<IDBDatabase> | null = null;

  constructor(
    private readonly databaseName: string = CACHE_DATABASE_NAME,
    private readonly storeName: string = CACHE_OBJECT_STORE_NAME,
    private readonly factory: IDBFactory | undefined = undefined,
  ) {}

  private open(): Promise<IDBDatabase> {
    if (this.database) return this.database;
    const opening = new Promise<IDBDatabase>((resolve, reject) => {
      const factory = this.factory ?? (globalThis as { indexedDB?: IDBFactory }).indexedDB;
      let request: IDBOpenDBRequest;
      try {
        if (!factory) throw new Error('no IndexedDB in this environment');
        request = factory.open(this.databaseName, 1);
      } catch (error) {
        reject(new Error('IndexedDB open failed', { cause: error }));
        return;
      }
      let gaveUp = false;
      request.onupgradeneeded = () => {
        const database = request.result;
        if (!database.objectStoreNames.contains(this.storeName)) database.createObjectStore(this.storeName);
      };
      request.onsuccess = () => {
        const database = request.result;
        if (gaveUp) {
          database.close();
          return;
        }
        // Let another page (or the cache-clearing action) delete or upgrade the database.
        database.onversionchange = () => {
          database.close();
          if (this.database === opening) this.database = null;
        };
        database.onclose = () => {
          if (this.database === opening) this.database = null;
        };
        resolve(database);
      };
      request.onerror = () => reject(new Error('IndexedDB open failed', { cause: request.error }));
      request.onblocked = () => {
        gaveUp = true;
        reject(new Error('IndexedDB open blocked'));
      };
    });
    this.database = opening;
    opening.catch(() => {
      if (this.database === opening) this.database = null;
    });
    return opening;
  }

  private async run<T>(mode: IDBTransactionMode, operate: (store: IDBObjectStore) => IDBRequest, result: (request: IDBRequest) => T): Promise<T> {
    const database = await this.open();
    return new Promise<T>((resolve, reject) => {
      let transaction: IDBTransaction;
      let request: IDBRequest;
      try {
        transaction = database.transaction(this.storeName, mode);
        request = operate(transaction.objectStore(this.storeName));
      } catch (error) {
        reject(new Error('IndexedDB failed', { cause: error }));
        return;
      }
      request.onerror = () => reject(new Error('IndexedDB request failed', { cause: request.error }));
      transaction.oncomplete = () => resolve(result(request));
      transaction.onabort = () => reject(new Error('IndexedDB aborted', { cause: transaction.error }));
      transaction.onerror = () => reject(new Error('IndexedDB failed', { cause: transaction.error }));
    });
  }

  get(key: string): Promise<string | null> {
    return this.run(
      'readonly',
      (store) => store.get(key),
      (request) => (typeof request.result === 'string' ? request.result : null),
    );
  }

  set(key: string, value: string): Promise<void> {
    return this.run(
      'readwrite',
      (store) => store.put(value, key),
      () => undefined,
    );
  }

  remove(key: string): Promise<void> {
    return this.run(
      'readwrite',
      (store) => store.delete(key),
      () => undefined,
    );
  }
}

/**
 * Two stores as one: reads try the primary, then the fallback; writes go to the primary and only
 * when that fails to the fallback; removes go to both.
 */
export class FallbackCacheAdapter implements CacheAdapter {
  constructor(
    private readonly primary: CacheAdapter,
    private readonly fallback: CacheAdapter,
  ) {}

  async get(key: string): Promise<string | null> {
    try {
      const value = await this.primary.get(key);
      if (value !== null) return value;
    } catch {
      // Read the fallback instead.
    }
    try {
      return await this.fallback.get(key);
    } catch {
      return null;
    }
  }

  async set(key: string, value: string): Promise<void> {
    try {
      await this.primary.set(key, value);
    } catch {
      await this.fallback.set(key, value);
    }
  }

  async remove(key: string): Promise<void> {
    await Promise.all([this.primary.remove(key).catch(() => {}), this.fallback.remove(key).catch(() => {})]);
  }
}

/**
 * A store file of the host's key-value store, opened without automatic saving; every change is
 * saved at once. Only text values are returned.
 */
export class HostStoreCacheAdapter implements CacheAdapter {
  private constructor(
    private readonly filename: string,
    private readonly namespace: string,
  ) {}

  /** Loads the store file (empty when it does not exist yet). Fails when the store facility is missing. */
  static async open(filename: string = DESKTOP_CACHE_STORE_FILENAME, namespace: string = CACHE_KEY_NAMESPACE): Promise<HostStoreCacheAdapter> {
    await hostStore.load(filename, { defaults: {}, autoSave: false });
    return new HostStoreCacheAdapter(filename, namespace);
  }

  private key(key: string): string {
    return `${this.namespace}:${key}`;
  }

  async get(key: string): Promise<string | null> {
    try {
      return await hostStore.getText(this.filename, this.key(key));
    } catch {
      return null;
    }
  }

  async getJson(key: string): Promise<{ value: unknown } | null> {
    try {
      return await hostStore.getJson(this.filename, this.key(key));
    } catch {
      return null;
    }
  }

  async set(key: string, value: string): Promise<void> {
    try {
      await hostStore.setText(this.filename, this.key(key), value, { save: true });
    } catch (error) {
      throw new ServiceError('service_unavailable', CACHE_WRITE_FAILED, { cause: error });
    }
  }

  async setUtf8(key: string, bytes: Uint8Array): Promise<void> {
    try {
      await hostStore.setUtf8(this.filename, this.key(key), bytes, { save: true });
    } catch (error) {
      throw new ServiceError('service_unavailable', CACHE_WRITE_FAILED, { cause: error });
    }
  }

  async remove(key: string): Promise<void> {
    try {
      await hostStore.delete(this.filename, this.key(key));
      await hostStore.save(this.filename);
    } catch {
      // Best effort.
    }
  }
}

/** Local storage when the page may use it, else memory; in front of it IndexedDB when it exists. */
export function createBrowserCache(): CacheAdapter {
  let adapter: CacheAdapter = new MemoryCacheAdapter();
  try {
    const storage = (globalThis as { localStorage?: Storage }).localStorage;
    if (storage) {
      // A sandboxed page may expose the object and still refuse every access.
      storage.getItem(`${CACHE_KEY_NAMESPACE}:`);
      adapter = new WebStorageCacheAdapter(storage);
    }
  } catch {
    // Keep the memory adapter.
  }
  if ((globalThis as { indexedDB?: IDBFactory }).indexedDB) return new FallbackCacheAdapter(new IndexedDbCacheAdapter(), adapter);
  return adapter;
}

// ---------------------------------------------------------------------------------------------
// External links and local files

/** Opens an http or https URL without credentials outside the UI: the system browser in the host, a new tab elsewhere. */
export async function openExternal(url: string): Promise<void> {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch (error) {
    throw new ServiceError('untrusted_url', '外部链接无效', { cause: error });
  }
  if ((parsed.protocol !== 'http:' && parsed.protocol !== 'https:') || parsed.username !== '' || parsed.password !== '') {
    throw new ServiceError('untrusted_url', '外部链接无效');
  }
  if (isHostRuntime()) {
    try {
      await hostOpener.openUrl(parsed.href);
    } catch (error) {
      if (isHostFacilityMissing(error)) throw new ServiceError('service_unavailable', '外部链接组件不可用', { cause: error });
      const message = error instanceof Error && error.message !== '' ? error.message : '打开外部链接失败';
      throw new ServiceError('service_unavailable', message, { cause: error });
    }
    return;
  }
  const page = typeof window === 'undefined' ? undefined : window;
  if (!page || typeof page.open !== 'function') throw new ServiceError('service_unavailable', '当前环境无法打开外部链接');
  // With "noopener" the opener returns null even on success, so its result says nothing.
  page.open(parsed.href, '_blank', 'noopener,noreferrer');
}

const SCHEME_PREFIX = /^[a-z][a-z0-9+.-]*:/i;

/**
 * A local file path as a URL the web view can load. Text that already has a scheme is returned
 * unchanged, and so is every path outside the host. This host offers no conversion of local files
 * for the web view, so inside it a plain path cannot be turned into a URL.
 */
export function toWebviewUrl(path: string): string {
  if (SCHEME_PREFIX.test(path) || !isHostRuntime()) return path;
  throw new ServiceError('service_unavailable', '桌面客户端的资源转换接口不可用');
}

// ---------------------------------------------------------------------------------------------
// The adapter

export async function createRuntimeAdapter(options: RuntimeAdapterOptions = {}): Promise<RuntimeAdapter> {
  const kind = options.kind ?? detectRuntimeKind();

  const browserFetch = (globalThis as { fetch?: unknown }).fetch;
  const fetchFunction: unknown =
    options.fetch ??
    (kind === 'desktop' ? hostAwareFetch : typeof browserFetch === 'function' ? browserFetch.bind(globalThis) : browserFetch);
  if (typeof fetchFunction !== 'function') throw new ServiceError('invalid_configuration', '当前环境不支持网络请求');

  let cache = options.cache;
  if (!cache) {
    if (kind === 'desktop') {
      try {
        cache = await HostStoreCacheAdapter.open(options.storeFilename ?? DESKTOP_CACHE_STORE_FILENAME);
      } catch {
        cache = createBrowserCache();
      }
    } else {
      cache = createBrowserCache();
    }
  }

  const now = options.now ?? (() => new Date());
  return Object.freeze({
    kind,
    cache,
    fetch: fetchFunction as FetchFunction,
    now,
    isOnline: () => (typeof navigator === 'undefined' ? true : navigator.onLine !== false),
    openExternal,
    toWebviewUrl,
  });
}
