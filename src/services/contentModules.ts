// The content-module service: the only way the UI reads the brand's managed content from the app
// API. The API publishes ten named modules, each with an immutable numbered revision listed in a
// small manifest. This client downloads a module only when its revision changed, keeps the last
// accepted copy (public modules in the persistent runtime cache, member-only modules in memory for
// the current account only), shows a cached copy at once and revalidates it in the background,
// remembers withdrawn or denied modules so they are never shown again from cache, and announces
// what happened through events that the page-data layer turns into stale, update and denied states.

import { ServiceError, isAbortError } from './errors';
import { createRequestAbortContext, mapNetworkError, readResponseBytes } from './http';
import { createRuntimeAdapter, hostAwareFetch, MemoryCacheAdapter, parseJsonBytes, type CacheAdapter, type FetchFunction } from './runtime';
import { authenticatedAppFetch, currentAppSession, nivraAppApiUrl, subscribeAppSession, type AppSession } from './appAuth';
import { decodeStrictUtf8, parseStrictUtf8Json } from './strictUtf8';
import { isJsonObject } from './validation';

// ---------------------------------------------------------------------------------------------
// Model

export const CONTENT_MODULE_KEYS = [
  'products',
  'case-gallery',
  'case-videos',
  'videos',
  'ai-learning',
  'factory-recordings',
  'legacy-cases',
  'documents',
  'brand',
  'showroom',
] as const;

export type ContentModuleKey = (typeof CONTENT_MODULE_KEYS)[number];
export type ContentScope = 'public' | 'member';
/** A revision: a text of 1 to 128 characters or a safe integer ≥ 0; equal when their texts are. */
export type ContentRevision = string | number;
export type ContentSource = 'network' | 'cache' | 'stale-cache' | 'fallback';
export type ContentModuleEventType = 'updated' | 'validated' | 'access-denied' | 'refresh-error';

export interface ContentModuleDescriptor {
  readonly key: ContentModuleKey;
  readonly revision: ContentRevision;
  readonly itemCount: number;
  readonly byteSize: number;
  readonly etag?: string;
}

export interface ContentManifest {
  readonly schemaVersion: 1;
  readonly revision: ContentRevision;
  readonly publishedAt: number;
  readonly modules: readonly ContentModuleDescriptor[];
}

/** A module as the API sends it and as it is stored. `data` is decoded by the caller's decoder. */
export interface ContentModuleRecord {
  readonly schemaVersion: 1;
  readonly module: ContentModuleKey;
  readonly revision: ContentRevision;
  readonly publishedAt: number;
  readonly data: unknown;
  readonly etag?: string;
}

export interface ContentLoadResult<T> {
  data: T;
  source: ContentSource;
  revision?: ContentRevision;
}

export interface ContentModuleEvent {
  module: ContentModuleKey;
  scope: ContentScope;
  type: ContentModuleEventType;
  revision?: ContentRevision;
  error?: Error;
}

export type ContentModuleListener = (event: ContentModuleEvent) => void;

/** Turns a module's raw `data` into what the caller needs; throws to reject it. */
export type ContentDecoder<T> = (data: unknown) => T;

export interface ContentLoadOptions<T> {
  scope?: ContentScope;
  /** Produces data only while the service has never delivered the module on this device. */
  fallback?: () => Promise<T>;
  forceRefresh?: boolean;
  /** Public scope: answer from the stored copy at once and revalidate in the background. */
  progressive?: boolean;
}

export type ContentAccessReason = 'denied' | 'withdrawn' | 'signed-out' | 'account-changed';

/** Content the account may not see: denied, withdrawn, signed out or the account changed. */
export class ContentAccessError extends ServiceError {
  readonly reason: ContentAccessReason;

  constructor(reason: ContentAccessReason, message: string, options: { status?: number; cause?: unknown } = {}) {
    super('content_access_denied', message, { status: options.status, cause: options.cause });
    this.reason = reason;
  }
}

export function isContentAccessError(error: unknown): error is ContentAccessError {
  return error instanceof ContentAccessError;
}

// ---------------------------------------------------------------------------------------------
// Limits and texts

const KiB = 1024;
const MiB = 1024 * KiB;

export const CONTENT_MANIFEST_MAX_BYTES = 64 * KiB;
export const CONTENT_MANIFEST_TIMEOUT_MS = 20_000;
export const CONTENT_MODULE_TIMEOUT_MS = 45_000;
export const CASE_GALLERY_MODULE_MAX_BYTES = 40 * MiB;
export const CONTENT_MODULE_MAX_BYTES = 8 * MiB;
export const CONTENT_REVALIDATE_AFTER_MS = 30_000;

/** The largest module body accepted for a module. */
export function contentModuleMaxBytes(module: ContentModuleKey): number {
  return module === 'case-gallery' ? CASE_GALLERY_MODULE_MAX_BYTES : CONTENT_MODULE_MAX_BYTES;
}

const TEXT = {
  revisionInvalid: '内容版本无效',
  manifestInvalid: '内容清单格式无效',
  descriptorInvalid: '内容栏目格式无效',
  duplicateModule: '内容栏目重复',
  contentInvalid: '内容格式无效',
  tooLarge: '内容文件超过允许大小',
  emptyResponse: '内容响应为空',
  signInRequired: '请重新登录后查看内部资料',
  accountChanged: '登录状态已变化，内部资料已关闭',
  noPermission: '没有查看此内容的权限',
  manifestUnavailable: '云端内容清单暂时不可用',
  withdrawn: '该栏目当前未开放',
  notMigrated: '该栏目尚未迁移到内容服务',
  moduleUnavailable: '云端栏目暂时不可用',
  revisionMismatch: '栏目版本与清单不一致',
  showingLastCopy: '暂未同步，正在显示上次内容',
  refreshUnavailable: '内容更新暂时不可用',
  unknownModule: '内容栏目无效',
} as const;

// ---------------------------------------------------------------------------------------------
// Decoding

export function isContentModuleKey(value: unknown): value is ContentModuleKey {
  return typeof value === 'string' && (CONTENT_MODULE_KEYS as readonly string[]).includes(value);
}

function isRevision(value: unknown): value is ContentRevision {
  if (typeof value === 'string') return value.length >= 1 && value.length <= 128;
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

/** A revision as sent, or "内容版本无效". */
export function decodeContentRevision(value: unknown): ContentRevision {
  if (!isRevision(value)) throw new ServiceError('bad_response', TEXT.revisionInvalid);
  return value;
}

/** The text form that revisions are compared by. */
export function revisionText(revision: ContentRevision): string {
  return String(revision);
}

function sameRevision(a: ContentRevision, b: ContentRevision): boolean {
  return revisionText(a) === revisionText(b);
}

function timestamp(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function isCount(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
}

export function decodeContentManifest(value: unknown): ContentManifest {
  if (!isJsonObject(value)) throw new ServiceError('bad_response', TEXT.contentInvalid);
  if (value.schemaVersion !== 1) throw new ServiceError('unsupported_schema', TEXT.manifestInvalid);
  const revision = decodeContentRevision(value.revision);
  const entries = value.modules;
  if (!Array.isArray(entries) || entries.length > CONTENT_MODULE_KEYS.length) throw new ServiceError('bad_response', TEXT.manifestInvalid);
  const seen = new Set<string>();
  const modules = entries.map((entry): ContentModuleDescriptor => {
    if (!isJsonObject(entry) || !isContentModuleKey(entry.key)) throw new ServiceError('bad_response', TEXT.descriptorInvalid);
    const descriptorRevision = decodeContentRevision(entry.revision);
    if (!isCount(entry.itemCount) || !isCount(entry.byteSize)) throw new ServiceError('bad_response', TEXT.descriptorInvalid);
    if (entry.etag !== undefined && entry.etag !== null && typeof entry.etag !== 'string') {
      throw new ServiceError('bad_response', TEXT.descriptorInvalid);
    }
    if (seen.has(entry.key)) throw new ServiceError('bad_response', TEXT.duplicateModule);
    seen.add(entry.key);
    const descriptor = { key: entry.key, revision: descriptorRevision, itemCount: entry.itemCount, byteSize: entry.byteSize };
    return typeof entry.etag === 'string' ? { ...descriptor, etag: entry.etag } : descriptor;
  });
  return { schemaVersion: 1, revision, publishedAt: timestamp(value.publishedAt), modules };
}

/** A module record of `module`, or null when the value is not one. */
export function decodeContentModuleRecord(value: unknown, module: ContentModuleKey): ContentModuleRecord | null {
  if (!isJsonObject(value) || value.schemaVersion !== 1 || value.module !== module || !isRevision(value.revision)) return null;
  const record = { schemaVersion: 1 as const, module, revision: value.revision, publishedAt: timestamp(value.publishedAt), data: value.data };
  return typeof value.etag === 'string' ? { ...record, etag: value.etag } : record;
}

function tooLarge(): ServiceError {
  return new ServiceError('response_too_large', TEXT.tooLarge);
}

/** Parses strict UTF-8 JSON bytes into their value; rejects bytes that are not. */
export type JsonBytesParser = (bytes: Uint8Array) => Promise<unknown>;

async function parseUtf8Json(bytes: Uint8Array): Promise<unknown> {
  return parseStrictUtf8Json(bytes);
}

/**
 * The JSON body of a success response within `maximumBytes`: a declared length above the limit
 * fails before reading, a stream that crosses it is cancelled at once; the bytes must be strict
 * UTF-8.
 */
export async function readBoundedJson(response: Response, maximumBytes: number): Promise<unknown> {
  return (await readBoundedJsonBytes(response, maximumBytes, parseUtf8Json)).value;
}

/**
 * As `readBoundedJson`, with the body's bytes beside its value (a leading byte order mark is
 * skipped, as decoding the body as text skips it), parsed by `parse`. The bytes are the body's
 * text as it is kept: a 40 MiB body made into a string would be a 16-bit text of about 80 MB
 * beside them, which the engine frees only at its next full collection.
 */
async function readBoundedJsonBytes(response: Response, maximumBytes: number, parse: JsonBytesParser): Promise<{ bytes: Uint8Array; value: unknown }> {
  const declared = response.headers.get('content-length');
  if (declared !== null && declared.trim() !== '' && Number(declared) > maximumBytes) {
    await response.body?.cancel().catch(() => {});
    throw tooLarge();
  }
  if (!response.body) throw new ServiceError('bad_response', TEXT.emptyResponse);
  let bytes: Uint8Array;
  try {
    bytes = await readResponseBytes(response, maximumBytes);
  } catch (error) {
    if (error instanceof ServiceError && error.code === 'response_too_large') throw tooLarge();
    throw error;
  }
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) bytes = bytes.subarray(3);
  try {
    return { bytes, value: await parse(bytes) };
  } catch (error) {
    throw new ServiceError('bad_response', TEXT.contentInvalid, { cause: error });
  }
}

/**
 * What to store for `record`, made from the module body it was built from: the body's own bytes
 * (its text) where reading them back gives the same record (the usual case), else the record
 * serialised. Serialising a 40 MiB record again would make a second text of its size, and the
 * engine frees none before its next full collection.
 */
function storedRecordContent(record: ContentModuleRecord, body: Record<string, unknown>, bodyBytes: Uint8Array): Uint8Array | string {
  const etag = typeof body.etag === 'string' ? body.etag : undefined;
  const same = body.revision === record.revision && body.publishedAt === record.publishedAt && etag === record.etag;
  return same ? bodyBytes : JSON.stringify(record);
}

// ---------------------------------------------------------------------------------------------
// Account identity

/**
 * The account part of member cache keys: tenant id, dealer id and user id joined by ":", or null
 * without a signed-in user.
 */
export function contentPrincipalOf(session: AppSession | null | undefined): string | null {
  const user = session?.user as Record<string, unknown> | undefined;
  if (!user) return null;
  const ids = [user.tenantId, user.dealerId, user.userId];
  if (ids.some((id) => (typeof id !== 'number' && typeof id !== 'string') || String(id) === '')) return null;
  return ids.map(String).join(':');
}

function sortedTexts(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter((item): item is string => typeof item === 'string').sort();
}

/**
 * What the account may see, as one text: tenant, dealer and user ids with the sorted roles and
 * permissions (null where the account has none), or "anonymous" without a session. Token renewals
 * leave it unchanged; a sign-out, another account or changed rights change it.
 */
export function accountAuthorizationFingerprint(session: AppSession | null | undefined): string {
  const user = session?.user as Record<string, unknown> | undefined;
  if (!user) return 'anonymous';
  return JSON.stringify([user.tenantId ?? null, user.dealerId ?? null, user.userId ?? null, sortedTexts(user.roles), sortedTexts(user.permissions)]);
}

// ---------------------------------------------------------------------------------------------
// The client

export interface ContentModuleClientOptions {
  /** Persistent store of public copies and markers. */
  cache: CacheAdapter;
  /** Transport of public requests. */
  fetch?: FetchFunction;
  /** Transport of member requests; it adds the account's access token. */
  memberFetch?: FetchFunction;
  /** The current account as "tenant:dealer:user", or nothing when signed out. */
  principal?: () => string | null | undefined;
  /** Builds an app API URL from a path below the API root. */
  apiUrl?: (path: string) => URL | string;
  /** The clock in milliseconds. */
  now?: () => number;
  revalidateAfterMs?: number;
  /** Parses a module body's bytes (the runtime's `parseJsonBytes` unless given). */
  parseJson?: JsonBytesParser;
}

interface StoredCopy {
  readonly record: ContentModuleRecord;
  /** Decoded values by decoder function; published revisions never change, so neither do these. */
  readonly decoded: WeakMap<ContentDecoder<unknown>, { value: unknown }>;
}

interface StoredRead {
  readonly copy: StoredCopy | null;
  /** The service delivered the module on this device at least once (or it is denied). */
  readonly accepted: boolean;
}

interface LoadContext<T> {
  readonly module: ContentModuleKey;
  readonly scope: ContentScope;
  readonly principal: string;
  readonly key: string;
  readonly generation: number;
  readonly decode: ContentDecoder<T>;
  readonly force: boolean;
  readonly fallback: (() => Promise<T>) | undefined;
}

interface LoadOutcome<T> {
  readonly result: ContentLoadResult<T>;
  /** Why a stored copy stands in for the service ("stale-cache"). */
  readonly failure?: unknown;
}

type Decoded<T> = { ok: true; value: T } | { ok: false };

const KEY_PREFIX = 'content-api-v1';
const ACCEPTED_SUFFIX = ':accepted';
const WITHDRAWN_SUFFIX = ':withdrawn';

/** The cache key of a module's stored copy. */
export function contentModuleCacheKey(scope: ContentScope, principal: string, module: ContentModuleKey): string {
  return `${KEY_PREFIX}:${scope}:${principal}:${module}`;
}

function errorOf(error: unknown, fallbackMessage: string): Error {
  if (error instanceof Error && error.message !== '') return error;
  return new ServiceError('service_unavailable', fallbackMessage, { cause: error });
}

export class ContentModuleClient {
  private readonly cache: CacheAdapter;
  private readonly memberCache = new MemoryCacheAdapter();
  private readonly publicFetch: FetchFunction;
  private readonly memberFetch: FetchFunction;
  private readonly principalOf: () => string | null | undefined;
  private readonly apiUrl: (path: string) => URL | string;
  private readonly now: () => number;
  private readonly revalidateAfterMs: number;
  private readonly parseJson: JsonBytesParser;

  private readonly listeners = new Set<ContentModuleListener>();
  private readonly copies = new Map<string, StoredCopy>();
  private readonly denied = new Set<string>();
  private readonly pendingReads = new Map<string, Promise<StoredRead>>();
  private readonly pendingLoads = new Map<string, Promise<LoadOutcome<unknown>>>();
  private readonly pendingManifests = new Map<string, Promise<ContentManifest>>();
  private readonly revalidating = new Set<ContentModuleKey>();
  private readonly lastRevalidation = new Map<ContentModuleKey, number>();
  private readonly stale = new Set<ContentModuleKey>();
  private readonly memberKeys = new Set<string>();
  private readonly decoderIds = new WeakMap<ContentDecoder<unknown>, number>();
  private decoderCounter = 0;
  private memberGeneration = 0;

  constructor(options: ContentModuleClientOptions) {
    this.cache = options.cache;
    this.publicFetch = options.fetch ?? hostAwareFetch;
    this.memberFetch = options.memberFetch ?? authenticatedAppFetch;
    this.principalOf = options.principal ?? (() => contentPrincipalOf(currentAppSession()));
    this.apiUrl = options.apiUrl ?? nivraAppApiUrl;
    this.now = options.now ?? (() => Date.now());
    this.revalidateAfterMs = options.revalidateAfterMs ?? CONTENT_REVALIDATE_AFTER_MS;
    this.parseJson = options.parseJson ?? parseJsonBytes;
  }

  subscribe(listener: ContentModuleListener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Forgets all member content: copies, pending reads and the member memory cache. */
  purgeMembers(): void {
    this.memberGeneration += 1;
    const memberPrefix = `${KEY_PREFIX}:member:`;
    for (const key of [...this.copies.keys()]) if (key.startsWith(memberPrefix)) this.copies.delete(key);
    for (const key of [...this.pendingReads.keys()]) if (key.startsWith(memberPrefix)) this.pendingReads.delete(key);
    for (const key of this.memberKeys) void this.memberCache.remove(key);
    this.memberKeys.clear();
  }

  async load<T>(module: ContentModuleKey, decode: ContentDecoder<T>, options: ContentLoadOptions<T> = {}): Promise<ContentLoadResult<T>> {
    if (!isContentModuleKey(module)) throw new ServiceError('invalid_request', TEXT.unknownModule);
    const scope: ContentScope = options.scope ?? 'public';
    let principal = 'public';
    if (scope === 'member') {
      const current = this.principalOf();
      if (!current) throw new ContentAccessError('signed-out', TEXT.signInRequired);
      principal = current;
    }
    const context: LoadContext<T> = {
      module,
      scope,
      principal,
      key: contentModuleCacheKey(scope, principal, module),
      generation: this.memberGeneration,
      decode,
      force: options.forceRefresh === true,
      fallback: options.fallback,
    };
    if (scope === 'public' && options.progressive && !context.force) return this.progressiveLoad(context);
    return this.observedLoad(context);
  }

  // -------------------------------------------------------------------------------------------
  // Reads of the stored copy

  private store(scope: ContentScope): CacheAdapter {
    return scope === 'public' ? this.cache : this.memberCache;
  }

  private isCurrent(context: LoadContext<unknown>): boolean {
    return context.scope === 'public' || (this.memberGeneration === context.generation && this.principalOf() === context.principal);
  }

  /** Member loads stop as soon as the account or the member generation changed. */
  private ensureCurrent(context: LoadContext<unknown>): void {
    if (!this.isCurrent(context)) throw new ContentAccessError('account-changed', TEXT.accountChanged);
  }

  private readStored(context: LoadContext<unknown>): Promise<StoredRead> {
    const pending = this.pendingReads.get(context.key);
    if (pending) return pending;
    const reading = this.readStoredNow(context).finally(() => {
      if (this.pendingReads.get(context.key) === reading) this.pendingReads.delete(context.key);
    });
    this.pendingReads.set(context.key, reading);
    return reading;
  }

  private async readStoredNow(context: LoadContext<unknown>): Promise<StoredRead> {
    const { key, scope } = context;
    if (scope === 'public' && this.denied.has(key)) return { copy: null, accepted: true };
    const remembered = this.copies.get(key);
    if (remembered) return { copy: remembered, accepted: true };

    const store = this.store(scope);
    const read = async (entry: string): Promise<string | null> => {
      try {
        return await store.get(entry);
      } catch {
        return null;
      }
    };

    if (scope === 'public' && (await read(key + WITHDRAWN_SUFFIX)) === '1') {
      this.denied.add(key);
      this.copies.delete(key);
      return { copy: null, accepted: true };
    }
    const accepted = (await read(key + ACCEPTED_SUFFIX)) === '1';
    // The record's JSON: parsed by the store where it offers that (the page then never holds the
    // text of a large module), else read as text and parsed here. Missing, unreadable and
    // malformed copies are all no copy.
    let stored: { value: unknown } | null;
    try {
      if (store.getJson) {
        stored = await store.getJson(key);
      } else {
        const text = await store.get(key);
        stored = text === null ? null : { value: JSON.parse(text) as unknown };
      }
    } catch {
      stored = null;
    }

    // A load may have delivered or denied the module while storage was read.
    if (scope === 'public' && this.denied.has(key)) return { copy: null, accepted: true };
    const delivered = this.copies.get(key);
    if (delivered) return { copy: delivered, accepted: true };

    if (stored !== null) {
      const record = decodeContentModuleRecord(stored.value, context.module);
      if (record) {
        const copy: StoredCopy = { record, decoded: new WeakMap() };
        if (this.isCurrent(context)) this.copies.set(key, copy);
        return { copy, accepted: true };
      }
    }
    return { copy: null, accepted };
  }

  private decodeCopy<T>(copy: StoredCopy, decode: ContentDecoder<T>): Decoded<T> {
    const memo = copy.decoded.get(decode as ContentDecoder<unknown>);
    if (memo) return { ok: true, value: memo.value as T };
    try {
      const value = decode(copy.record.data);
      copy.decoded.set(decode as ContentDecoder<unknown>, { value });
      return { ok: true, value };
    } catch {
      return { ok: false };
    }
  }

  // -------------------------------------------------------------------------------------------
  // Progressive, observed and background loads

  private async progressiveLoad<T>(context: LoadContext<T>): Promise<ContentLoadResult<T>> {
    const read = await this.readStored(context);
    if (read.copy) {
      const decoded = this.decodeCopy(read.copy, context.decode);
      if (decoded.ok) {
        this.revalidateInBackground(context, read.copy);
        return {
          data: decoded.value,
          source: this.stale.has(context.module) ? 'stale-cache' : 'cache',
          revision: read.copy.record.revision,
        };
      }
      if (this.copies.get(context.key) === read.copy) this.copies.delete(context.key);
    }
    return this.observedLoad(context);
  }

  private revalidateInBackground<T>(context: LoadContext<T>, shown: StoredCopy): void {
    const { module, scope } = context;
    if (this.revalidating.has(module)) return;
    const startedAt = this.now();
    const last = this.lastRevalidation.get(module);
    if (last !== undefined && startedAt - last < this.revalidateAfterMs) return;
    this.revalidating.add(module);
    this.lastRevalidation.set(module, startedAt);
    const shownRevision = shown.record.revision;

    this.validatedLoad({ ...context, force: false, fallback: undefined })
      .then(
        (outcome) => {
          const { result } = outcome;
          if (result.source === 'stale-cache') {
            this.stale.add(module);
            this.emit(this.refreshErrorEvent(module, scope, outcome.failure, result.revision));
            return;
          }
          this.stale.delete(module);
          const changed = result.revision !== undefined && !sameRevision(result.revision, shownRevision);
          this.emit(this.event(module, scope, changed ? 'updated' : 'validated', result.revision));
        },
        (error: unknown) => {
          if (isContentAccessError(error)) this.emit({ module, scope, type: 'access-denied', error });
          else this.emit({ module, scope, type: 'refresh-error', error: errorOf(error, TEXT.refreshUnavailable) });
        },
      )
      .finally(() => this.revalidating.delete(module));
  }

  private async observedLoad<T>(context: LoadContext<T>): Promise<ContentLoadResult<T>> {
    const { module, scope } = context;
    let outcome: LoadOutcome<T>;
    try {
      outcome = await this.validatedLoad(context);
    } catch (error) {
      if (isContentAccessError(error) && this.isCurrent(context)) this.emit({ module, scope, type: 'access-denied', error });
      throw error;
    }
    const { result } = outcome;
    if (this.isCurrent(context)) {
      if (result.source === 'stale-cache') {
        if (scope === 'public') this.stale.add(module);
        this.emit(this.refreshErrorEvent(module, scope, outcome.failure, result.revision));
      } else if (result.source === 'network' || result.source === 'cache') {
        this.emit(this.event(module, scope, 'validated', result.revision));
      }
    }
    return result;
  }

  private event(module: ContentModuleKey, scope: ContentScope, type: ContentModuleEventType, revision?: ContentRevision): ContentModuleEvent {
    return revision === undefined ? { module, scope, type } : { module, scope, type, revision };
  }

  private refreshErrorEvent(module: ContentModuleKey, scope: ContentScope, failure: unknown, revision?: ContentRevision): ContentModuleEvent {
    const code = failure instanceof ServiceError ? failure.code : 'service_unavailable';
    const error = new ServiceError(code, TEXT.showingLastCopy, { retryable: true, cause: failure });
    return { ...this.event(module, scope, 'refresh-error', revision), error };
  }

  private emit(event: ContentModuleEvent): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(event);
      } catch {
        // A failing listener neither stops the others nor changes the load's outcome.
      }
    }
  }

  // -------------------------------------------------------------------------------------------
  // Validated load

  private decoderId(decode: ContentDecoder<unknown>): number {
    let id = this.decoderIds.get(decode);
    if (id === undefined) {
      id = ++this.decoderCounter;
      this.decoderIds.set(decode, id);
    }
    return id;
  }

  /**
   * Concurrent loads of one module in one scope, account and member generation share one
   * request. Loads with different decoders do not share, as each must receive its own view.
   */
  private validatedLoad<T>(context: LoadContext<T>): Promise<LoadOutcome<T>> {
    const key = [context.scope, context.principal, context.module, context.generation, this.decoderId(context.decode as ContentDecoder<unknown>)].join('|');
    const pending = this.pendingLoads.get(key);
    if (pending) return pending as Promise<LoadOutcome<T>>;
    const loading = this.validatedLoadNow(context).finally(() => {
      if (this.pendingLoads.get(key) === loading) this.pendingLoads.delete(key);
    });
    this.pendingLoads.set(key, loading as Promise<LoadOutcome<unknown>>);
    return loading;
  }

  private async validatedLoadNow<T>(context: LoadContext<T>): Promise<LoadOutcome<T>> {
    const { module, scope, key } = context;
    let copy: StoredCopy | null = null;
    let copyValue: T | undefined;
    let accepted = false;
    try {
      this.ensureCurrent(context);
      const read = await this.readStored(context);
      this.ensureCurrent(context);
      accepted = read.accepted;
      if (read.copy) {
        const decoded = this.decodeCopy(read.copy, context.decode);
        if (decoded.ok) {
          copy = read.copy;
          copyValue = decoded.value;
        }
      }

      const manifest = await this.manifest(context);
      this.ensureCurrent(context);
      const descriptor = manifest.modules.find((entry) => entry.key === module);
      if (!descriptor) {
        if (accepted) throw new ContentAccessError('withdrawn', TEXT.withdrawn);
        throw new ServiceError('service_unavailable', TEXT.notMigrated);
      }

      const current = copy !== null && sameRevision(copy.record.revision, descriptor.revision) ? copy : null;
      if (current && !context.force) {
        if (scope === 'public') this.stale.delete(module);
        return { result: { data: copyValue as T, source: 'cache', revision: current.record.revision } };
      }
      if (descriptor.byteSize > contentModuleMaxBytes(module)) throw tooLarge();

      const answer = await this.requestModule(context, descriptor, current?.record.etag);
      this.ensureCurrent(context);
      if (answer === 'not-modified') {
        if (!current) throw new ServiceError('service_unavailable', TEXT.moduleUnavailable);
        if (scope === 'public') this.stale.delete(module);
        return { result: { data: copyValue as T, source: 'cache', revision: current.record.revision } };
      }

      const { body, etag } = answer;
      if (!isJsonObject(body) || body.schemaVersion !== 1 || body.module !== module || !isRevision(body.revision) || !sameRevision(body.revision, descriptor.revision)) {
        throw new ServiceError('bad_response', TEXT.revisionMismatch);
      }
      let value = context.decode(body.data);
      // Published revisions never change: a reload of the same revision keeps the view it had.
      if (current) value = copyValue as T;

      const recordEtag = etag ?? descriptor.etag;
      const base = { schemaVersion: 1 as const, module, revision: descriptor.revision, publishedAt: timestamp(body.publishedAt), data: body.data };
      const record: ContentModuleRecord = recordEtag === undefined ? base : { ...base, etag: recordEtag };
      await this.storeRecord(context, storedRecordContent(record, body, answer.bytes));

      const decoded = current ? current.decoded : new WeakMap<ContentDecoder<unknown>, { value: unknown }>();
      decoded.set(context.decode as ContentDecoder<unknown>, { value });
      this.ensureCurrent(context);
      this.copies.set(key, { record, decoded });
      return { result: { data: value, source: 'network', revision: descriptor.revision } };
    } catch (error) {
      if (isContentAccessError(error)) {
        await this.forgetDenied(context, error);
        throw error;
      }
      this.ensureCurrent(context);
      if (copy) return { result: { data: copyValue as T, source: 'stale-cache', revision: copy.record.revision }, failure: error };
      if (!accepted && context.fallback) return { result: { data: await context.fallback(), source: 'fallback' } };
      throw error;
    }
  }

  /**
   * Stores `content`, the stored form of a record just delivered (its text, or that text's UTF-8
   * bytes), and marks the module accepted.
   */
  private async storeRecord(context: LoadContext<unknown>, content: Uint8Array | string): Promise<void> {
    const { key, scope, module } = context;
    const store = this.store(scope);
    if (scope === 'member') {
      // Checked right before each write: a purge in between must not be undone by a late write.
      this.ensureCurrent(context);
      this.memberKeys.add(key);
      await writeStored(store, key, content);
      this.ensureCurrent(context);
      this.memberKeys.add(key + ACCEPTED_SUFFIX);
      await store.set(key + ACCEPTED_SUFFIX, '1');
      return;
    }
    await writeStored(store, key, content);
    await store.set(key + ACCEPTED_SUFFIX, '1');
    await store.remove(key + WITHDRAWN_SUFFIX).catch(() => {});
    this.denied.delete(key);
    this.stale.delete(module);
  }

  private async forgetDenied(context: LoadContext<unknown>, error: ContentAccessError): Promise<void> {
    if (context.scope === 'member') {
      // An account change was already handled by whoever changed it; purging again would
      // cancel the new account's loads.
      if (error.reason === 'denied' || error.reason === 'withdrawn') this.purgeMembers();
      return;
    }
    const { key } = context;
    this.copies.delete(key);
    this.denied.add(key);
    // Each step on its own: the denial holds in memory for this run even when storage refuses one.
    const ignore = () => {};
    await this.cache.set(key + WITHDRAWN_SUFFIX, '1').catch(ignore);
    await this.cache.set(key + ACCEPTED_SUFFIX, '1').catch(ignore);
    await this.cache.remove(key).catch(ignore);
  }

  // -------------------------------------------------------------------------------------------
  // Requests

  private url(path: string, query: Record<string, string>): string {
    const url = new URL(String(this.apiUrl(path)));
    for (const [name, value] of Object.entries(query)) url.searchParams.set(name, value);
    return url.href;
  }

  private transport(scope: ContentScope): FetchFunction {
    return scope === 'public' ? this.publicFetch : this.memberFetch;
  }

  private manifest(context: LoadContext<unknown>): Promise<ContentManifest> {
    const key = [context.scope, context.principal, context.generation].join('|');
    const pending = this.pendingManifests.get(key);
    if (pending) return pending;
    const loading = this.fetchManifest(context.scope).finally(() => {
      if (this.pendingManifests.get(key) === loading) this.pendingManifests.delete(key);
    });
    this.pendingManifests.set(key, loading);
    return loading;
  }

  private async fetchManifest(scope: ContentScope): Promise<ContentManifest> {
    const url = this.url('content/manifest', { scope });
    const abort = createRequestAbortContext(CONTENT_MANIFEST_TIMEOUT_MS);
    try {
      const response = await this.transport(scope)(url, {
        method: 'GET',
        headers: { Accept: 'application/json' },
        cache: 'no-store',
        credentials: 'omit',
        signal: abort.signal,
      });
      if (response.status === 401 || response.status === 403) {
        await response.body?.cancel().catch(() => {});
        throw new ContentAccessError('denied', TEXT.noPermission, { status: response.status });
      }
      if (!response.ok) {
        await response.body?.cancel().catch(() => {});
        throw new ServiceError('service_unavailable', TEXT.manifestUnavailable, { status: response.status, retryable: true });
      }
      return decodeContentManifest(await readBoundedJson(response, CONTENT_MANIFEST_MAX_BYTES));
    } catch (error) {
      throw mapRequestError(error, abort, TEXT.manifestUnavailable);
    } finally {
      abort.cleanup();
    }
  }

  private async requestModule(
    context: LoadContext<unknown>,
    descriptor: ContentModuleDescriptor,
    etag: string | undefined,
  ): Promise<'not-modified' | { body: unknown; bytes: Uint8Array; etag: string | undefined }> {
    const { module, scope } = context;
    const url = this.url(`content/modules/${module}`, { revision: revisionText(descriptor.revision), scope });
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (etag !== undefined) headers['If-None-Match'] = etag;
    const abort = createRequestAbortContext(CONTENT_MODULE_TIMEOUT_MS);
    try {
      const response = await this.transport(scope)(url, { method: 'GET', headers, cache: 'no-store', credentials: 'omit', signal: abort.signal });
      if (response.status === 401 || response.status === 403) {
        await response.body?.cancel().catch(() => {});
        throw new ContentAccessError('denied', TEXT.noPermission, { status: response.status });
      }
      if (response.status === 304) return 'not-modified';
      if (!response.ok) {
        await response.body?.cancel().catch(() => {});
        throw new ServiceError('service_unavailable', TEXT.moduleUnavailable, { status: response.status, retryable: true });
      }
      const { value, bytes } = await readBoundedJsonBytes(response, contentModuleMaxBytes(module), this.parseJson);
      return { body: value, bytes, etag: response.headers.get('etag') ?? undefined };
    } catch (error) {
      throw mapRequestError(error, abort, TEXT.moduleUnavailable);
    } finally {
      abort.cleanup();
    }
  }
}

/**
 * Writes a stored text given as text or as its UTF-8 bytes: bytes as they are where the store
 * takes them (the page then never makes the text), else decoded into text.
 */
async function writeStored(store: CacheAdapter, key: string, content: Uint8Array | string): Promise<void> {
  if (typeof content === 'string') return store.set(key, content);
  if (store.setUtf8) return store.setUtf8(key, content);
  return store.set(key, decodeStrictUtf8(content));
}

/** Our own errors pass unchanged; transport failures, timeouts and cancellations are mapped. */
function mapRequestError(error: unknown, abort: ReturnType<typeof createRequestAbortContext>, message: string): unknown {
  if (error instanceof ServiceError && !abort.timedOut() && !isAbortError(error)) return error;
  return mapNetworkError(error, abort, message);
}

// ---------------------------------------------------------------------------------------------
// The page's single client

const pageListeners = new Set<ContentModuleListener>();
let pageClient: Promise<ContentModuleClient> | null = null;

function forwardToPageListeners(event: ContentModuleEvent): void {
  for (const listener of [...pageListeners]) {
    try {
      listener(event);
    } catch {
      // Isolated like the client's own listeners.
    }
  }
}

/**
 * The single client of the page, created on first use over the runtime adapter's cache and fetch.
 * It drops member content whenever the account's authorization fingerprint changes.
 */
export function getContentModuleClient(): Promise<ContentModuleClient> {
  if (!pageClient) {
    const creating = (async () => {
      const adapter = await createRuntimeAdapter();
      const client = new ContentModuleClient({
        cache: adapter.cache,
        fetch: adapter.fetch,
        now: () => adapter.now().getTime(),
        principal: () => contentPrincipalOf(currentAppSession()),
      });
      client.subscribe(forwardToPageListeners);
      let fingerprint = accountAuthorizationFingerprint(currentAppSession());
      subscribeAppSession((session) => {
        const next = accountAuthorizationFingerprint(session);
        if (next === fingerprint) return;
        fingerprint = next;
        client.purgeMembers();
      });
      return client;
    })();
    pageClient = creating;
    creating.catch(() => {
      if (pageClient === creating) pageClient = null;
    });
  }
  return pageClient;
}

/** Loads a module through the page's client. */
export async function loadContentModule<T>(
  module: ContentModuleKey,
  decode: ContentDecoder<T>,
  options: ContentLoadOptions<T> = {},
): Promise<ContentLoadResult<T>> {
  const client = await getContentModuleClient();
  return client.load(module, decode, options);
}

/** Listens to the events of the page's client; may be called before the client exists. */
export function subscribeContentModules(listener: ContentModuleListener): () => void {
  pageListeners.add(listener);
  return () => {
    pageListeners.delete(listener);
  };
}
