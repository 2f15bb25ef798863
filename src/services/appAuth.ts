// The signed-in state of the showroom UI against the brand's app API.
//
// The session record lives in local storage under one key and is re-read at every use, so every
// part of the UI (and every UI context) sees one state; changes are announced with a plain event
// on the global object. Inside the desktop host the long-lived refresh token does not stay in the
// record: the record holds a marker and the token lives in the operating system's credential
// store, reached through three host commands that this module runs strictly one after another.
//
// Every write that follows an asynchronous step is guarded by a credential snapshot (principal,
// access token, refresh token as stored, refresh expiry), so a sign-out or an account switch that
// happened meanwhile is never undone. Refreshes and legacy migrations are single-flight per key.

import { BUILD_PROFILE } from '../config/buildProfile';
import { ServiceError, isAbortError } from './errors';
import { invokeHostCommand, isHostRuntime } from './hostBridge';
import { createRequestAbortContext, mapNetworkError, readResponseText } from './http';
import { hostAwareFetch } from './runtime';
import { isJsonObject } from './validation';

// ---------------------------------------------------------------------------------------------
// Records and constants

/** The account profile, kept exactly as the server sent it (extra members included). */
export interface AppUser {
  userId: number;
  tenantId: number;
  tenantCode: string;
  tenantName: string;
  dealerId: number;
  dealerCode: string;
  dealerName: string;
  username: string;
  nickname: string;
  avatar?: string;
  mobile?: string;
  roles?: string[];
  /** Absent: every permission (servers that send none). Present: exactly these. */
  permissions?: string[];
  [member: string]: unknown;
}

/** The session record; at most one exists. */
export interface AppSession {
  accessToken: string;
  tokenType: 'Bearer';
  /** End of the access token's life, in milliseconds since the Unix epoch. */
  expiresAt: number;
  /** The refresh token; inside the desktop host the marker that points at the credential store. */
  refreshToken?: string;
  /** End of the refresh token's life; present exactly when `refreshToken` is. */
  refreshExpiresAt?: number;
  user: AppUser;
}

/** What identifies the credentials of a stored record; writes after a wait are guarded by it. */
export interface AppSessionCredentialSnapshot {
  principal: string;
  accessToken: string;
  refreshToken: string | undefined;
  refreshExpiresAt: number | undefined;
}

export interface DealerIdentity {
  name: string;
  dealerCode?: string;
  tenantName?: string;
  summary: string;
}

export const NIVRA_APP_PERMISSIONS = Object.freeze({
  access: 'nivra.app.access',
  showroom: 'nivra.showroom.read',
  factoryLive: 'nivra.factory_live.view',
  knowledge: 'nivra.knowledge.use',
  speech: 'nivra.speech.use',
  pai: 'nivra.pai.use',
} as const);

export type AppPermission = (typeof NIVRA_APP_PERMISSIONS)[keyof typeof NIVRA_APP_PERMISSIONS];

/** An access token with this much life or less left is refreshed before use. */
export const APP_TOKEN_REFRESH_WINDOW_MS = 300_000;

/** Base URL of the app API (a build setting): the app API origin with the path "/". */
export const NIVRA_APP_API_BASE_URL: string = new URL('/', BUILD_PROFILE.origins.appApi).href;

const API_ROOT_PATH = 'app/v1/nivra/';

export const APP_SESSION_STORAGE_KEY = 'nivra.desktop.app-session';
export const APP_SESSION_CHANGE_EVENT = 'nivra:desktop-app-session-change';
/** Stands in the stored record for a refresh token that lives in the credential store. */
export const NATIVE_REFRESH_TOKEN_MARKER = '__nivra_native_secure_store__';

/** Answer codes that mean the session is over. */
export const EXPLICIT_INVALID_SESSION_CODES: ReadonlySet<string> = new Set([
  'account_unavailable',
  'invalid_refresh_token',
  'invalid_token',
  'refresh_token_expired',
  'refresh_token_revoked',
  'session_expired',
  'session_revoked',
  'token_expired',
  'unauthorized',
]);

/** Deadline of this module's own requests to the sign-in service. */
const AUTH_REQUEST_TIMEOUT_MS = 20_000;
/** Sign-in answers are small; anything larger is not one. */
const AUTH_RESPONSE_LIMIT_BYTES = 1024 * 1024;

const TEXT = Object.freeze({
  incompleteAnswer: '登录服务返回的数据不完整，请稍后重试',
  loginFailed: '登录失败，请检查账号信息',
  refreshFailed: '登录续期失败，请稍后重试',
  refreshUnsupported: '当前登录不支持自动续期',
  accountMismatch: '登录服务返回的账号信息不一致',
  sessionChanged: '登录状态已发生变化',
  noMigration: '无需迁移当前登录凭据',
  requestObject: '认证请求请通过 init 提交可重试的请求体',
  foreignUrl: '拒绝向非 NIVRA App API 地址发送登录凭据',
  sessionExpired: '登录已过期，请重新登录',
  forbidden: '当前账号没有执行此操作的权限',
  cannotValidate: '暂时无法验证登录状态',
  smsFailed: '验证码发送失败，请稍后重试',
  unreachable: '无法连接登录服务，请检查网络后重试',
  storageFailed: '无法保存登录状态，请检查本地存储后重试',
});

// ---------------------------------------------------------------------------------------------
// URLs

/** The app API URL of `path` ("auth/login"); leading slashes are removed, inner ones kept. */
export function nivraAppApiUrl(path: string): string {
  return new URL(API_ROOT_PATH + path.replace(/^\/+/, ''), NIVRA_APP_API_BASE_URL).href;
}

function isRequest(input: unknown): input is Request {
  return typeof Request !== 'undefined' && input instanceof Request;
}

/** True for an absolute URL (text, URL or request) on the API root's origin and below its path. */
export function isNivraAppApiUrl(input: unknown): boolean {
  let url: URL;
  try {
    if (input instanceof URL) url = new URL(input.href);
    else if (isRequest(input)) url = new URL(input.url);
    else if (typeof input === 'string') url = new URL(input);
    else return false;
  } catch {
    return false;
  }
  const root = new URL(nivraAppApiUrl(''));
  return url.origin === root.origin && url.pathname.startsWith(root.pathname);
}

// ---------------------------------------------------------------------------------------------
// Small helpers

function jsonText(value: unknown): string {
  return JSON.stringify(value) ?? '';
}

/** User id, tenant id and dealer id in their JSON form, joined by ":"; "" without a user. */
export function appPrincipal(user: AppUser | null | undefined): string {
  if (!isJsonObject(user)) return '';
  return `${jsonText(user.userId)}:${jsonText(user.tenantId)}:${jsonText(user.dealerId)}`;
}

export function credentialSnapshot(session: AppSession): AppSessionCredentialSnapshot {
  return {
    principal: appPrincipal(session.user),
    accessToken: session.accessToken,
    refreshToken: session.refreshToken,
    refreshExpiresAt: session.refreshExpiresAt,
  };
}

function matchesSnapshot(session: AppSession | null, snapshot: AppSessionCredentialSnapshot): boolean {
  return (
    session !== null &&
    appPrincipal(session.user) === snapshot.principal &&
    session.accessToken === snapshot.accessToken &&
    session.refreshToken === snapshot.refreshToken &&
    session.refreshExpiresAt === snapshot.refreshExpiresAt
  );
}

/** Whether two records carry the same account and credentials. */
export function sameAppSessionCredentials(first: AppSession | null | undefined, second: AppSession | null | undefined): boolean {
  if (!first || !second) return false;
  return matchesSnapshot(first, credentialSnapshot(second));
}

/** At most one operation at a time: a call with the key of the one in flight joins it. */
function singleFlight<T>(): (key: string, start: () => Promise<T>) => Promise<T> {
  let current: { key: string; operation: Promise<T> } | null = null;
  return (key, start) => {
    if (current?.key === key) return current.operation;
    const flight = { key, operation: start() };
    current = flight;
    const forget = () => {
      if (current === flight) current = null;
    };
    flight.operation.then(forget, forget);
    return flight.operation;
  };
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function holdsPlainRefreshToken(session: AppSession): boolean {
  return session.refreshToken !== undefined && session.refreshToken !== NATIVE_REFRESH_TOKEN_MARKER;
}

// ---------------------------------------------------------------------------------------------
// Storage and change notification

function sessionStorageArea(): Storage | null {
  try {
    return (globalThis as { localStorage?: Storage }).localStorage ?? null;
  } catch {
    return null;
  }
}

function readStoredText(): string | null {
  try {
    return sessionStorageArea()?.getItem(APP_SESSION_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function writeStoredRecord(record: AppSession): void {
  const storage = sessionStorageArea();
  try {
    if (!storage) throw new Error('no local storage');
    storage.setItem(APP_SESSION_STORAGE_KEY, JSON.stringify(record));
  } catch (error) {
    throw new ServiceError('service_unavailable', TEXT.storageFailed, { cause: error });
  }
}

function notifySessionChanged(): void {
  try {
    globalThis.dispatchEvent(new Event(APP_SESSION_CHANGE_EVENT));
  } catch {
    // Nobody can be told; the next reader still sees the stored state.
  }
}

/** Asks the host to close the AI design windows of the signed-in employee; never waits, never fails. */
function closeAuthenticatedPortalWindows(): void {
  if (!isHostRuntime()) return;
  try {
    invokeHostCommand('close_authenticated_ai_portals').catch(() => {});
  } catch {
    // Best effort.
  }
}

function removeStoredSession(): void {
  try {
    sessionStorageArea()?.removeItem(APP_SESSION_STORAGE_KEY);
  } catch {
    // The record may stay; nothing more can be done here.
  }
  closeAuthenticatedPortalWindows();
  notifySessionChanged();
}

interface StoredRead {
  session: AppSession | null;
  /** The record's text did not parse. */
  unparsable: boolean;
  /** The refresh pair of the record was dropped or normalised. */
  refreshPairChanged: boolean;
}

/** Parses and normalises the stored record, without touching storage. */
function readStoredSession(now: number): StoredRead {
  const text = readStoredText();
  if (text === null) return { session: null, unparsable: false, refreshPairChanged: false };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { session: null, unparsable: true, refreshPairChanged: false };
  }
  if (!isJsonObject(raw)) return { session: null, unparsable: false, refreshPairChanged: false };

  const trimmedRefresh = typeof raw.refreshToken === 'string' ? raw.refreshToken.trim() : '';
  const keepPair = trimmedRefresh !== '' && isFiniteNumber(raw.refreshExpiresAt) && raw.refreshExpiresAt > now;
  const refreshToken = keepPair ? trimmedRefresh : undefined;
  const refreshExpiresAt = keepPair ? (raw.refreshExpiresAt as number) : undefined;
  const refreshPairChanged = raw.refreshToken !== refreshToken || raw.refreshExpiresAt !== refreshExpiresAt;

  const accessToken = typeof raw.accessToken === 'string' ? raw.accessToken : '';
  if (
    accessToken.trim() === '' ||
    raw.tokenType !== 'Bearer' ||
    !isFiniteNumber(raw.expiresAt) ||
    !isJsonObject(raw.user) ||
    (raw.expiresAt <= now && !keepPair)
  ) {
    return { session: null, unparsable: false, refreshPairChanged };
  }

  const session: AppSession = { accessToken, tokenType: 'Bearer', expiresAt: raw.expiresAt, user: raw.user as AppUser };
  if (refreshToken !== undefined && refreshExpiresAt !== undefined) {
    session.refreshToken = refreshToken;
    session.refreshExpiresAt = refreshExpiresAt;
  }
  return { session, unparsable: false, refreshPairChanged };
}

/** The principal of whatever record is stored, valid or not; null when none can be read. */
function storedPrincipal(): string | null {
  const text = readStoredText();
  if (text === null) return null;
  try {
    const raw: unknown = JSON.parse(text);
    return isJsonObject(raw) ? appPrincipal(raw.user as AppUser) : null;
  } catch {
    return null;
  }
}

/** The stored record as it is now, for guards; no repair, no migration. */
function storedSessionNow(): AppSession | null {
  return readStoredSession(Date.now()).session;
}

function storedMatches(snapshot: AppSessionCredentialSnapshot): boolean {
  return matchesSnapshot(storedSessionNow(), snapshot);
}

/** The form in which a record is stored: inside the host, the marker stands for the refresh token. */
function storedForm(session: AppSession): AppSession {
  if (isHostRuntime() && session.refreshToken !== undefined) return { ...session, refreshToken: NATIVE_REFRESH_TOKEN_MARKER };
  return session;
}

/**
 * Writes the record (the marker in place of a refresh token inside the host) and announces the
 * change. A record of another account closes the previous account's AI design windows first.
 */
function persistAppSession(session: AppSession): AppSession {
  const previous = storedPrincipal();
  if (previous !== null && previous !== appPrincipal(session.user)) closeAuthenticatedPortalWindows();
  const record = storedForm(session);
  writeStoredRecord(record);
  notifySessionChanged();
  return record;
}

/** Inside the host the refresh token goes to the credential store first; then the record is written. */
async function persistAppSessionWithCredentials(session: AppSession): Promise<AppSession> {
  if (isHostRuntime()) {
    if (session.refreshToken !== undefined && session.refreshToken !== NATIVE_REFRESH_TOKEN_MARKER) {
      await writeCredentialToken(session.refreshToken);
    } else if (session.refreshToken === undefined) {
      deleteCredentialToken();
    }
  }
  return persistAppSession(session);
}

// ---------------------------------------------------------------------------------------------
// Credential store (inside the host): one queue, one cache

/** undefined: not read yet; null: known to be empty; text: the token. */
let credentialCache: string | null | undefined;
/** Bumped by every write and delete, so an older operation never overwrites a newer state. */
let credentialEpoch = 0;
let credentialQueue: Promise<unknown> = Promise.resolve();

function enqueueCredentialOperation<T>(operation: () => Promise<T>): Promise<T> {
  const run = credentialQueue.then(operation, operation);
  credentialQueue = run.catch(() => {});
  return run;
}

/** The stored refresh token, or null when the credential store holds none. */
function readCredentialToken(): Promise<string | null> {
  if (credentialCache !== undefined) return Promise.resolve(credentialCache);
  const epoch = credentialEpoch;
  return enqueueCredentialOperation(async () => {
    const answer = await invokeHostCommand<unknown>('secure_refresh_token_get');
    const token = typeof answer === 'string' && answer.trim() !== '' ? answer.trim() : null;
    if (credentialEpoch === epoch) credentialCache = token;
    return token;
  });
}

function writeCredentialToken(token: string): Promise<void> {
  const trimmed = token.trim();
  const epoch = ++credentialEpoch;
  return enqueueCredentialOperation(async () => {
    await invokeHostCommand('secure_refresh_token_set', { token: trimmed });
    if (credentialEpoch === epoch) credentialCache = trimmed;
  });
}

/** Queues the deletion of the stored token; the caller does not wait and failures are ignored. */
function deleteCredentialToken(): void {
  if (!isHostRuntime()) return;
  const epoch = ++credentialEpoch;
  credentialCache = null;
  void enqueueCredentialOperation(async () => {
    try {
      await invokeHostCommand('secure_refresh_token_delete');
    } finally {
      if (credentialEpoch === epoch) credentialCache = null;
    }
  }).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Legacy migration: records of earlier clients kept the refresh token in plain text

const migrationFlight = singleFlight<void>();

function beginNativeRefreshMigration(session: AppSession): Promise<void> {
  if (!isHostRuntime() || session.refreshToken === undefined || session.refreshToken === NATIVE_REFRESH_TOKEN_MARKER) {
    return Promise.reject(new ServiceError('invalid_request', TEXT.noMigration));
  }
  const candidate: AppSession = { ...session, refreshToken: session.refreshToken.trim() };
  const key = [appPrincipal(candidate.user), candidate.accessToken, candidate.refreshToken, candidate.refreshExpiresAt].join(':');
  const snapshot = credentialSnapshot(candidate);
  return migrationFlight(key, async () => {
    try {
      await writeCredentialToken(candidate.refreshToken as string);
    } catch (error) {
      // Neither a plain token nor a marker without a stored token may survive.
      if (storedMatches(snapshot)) {
        removeStoredSession();
        deleteCredentialToken();
      }
      throw error;
    }
    if (storedMatches(snapshot)) {
      writeStoredRecord({ ...candidate, refreshToken: NATIVE_REFRESH_TOKEN_MARKER });
      notifySessionChanged();
    }
  });
}

/** For a record that still holds a plain token: waits for its migration and returns the migrated record. */
async function settleNativeRefreshMigration(session: AppSession): Promise<AppSession> {
  if (!isHostRuntime() || !holdsPlainRefreshToken(session)) return session;
  await beginNativeRefreshMigration(session);
  const migrated = storedSessionNow();
  if (
    !migrated ||
    migrated.accessToken !== session.accessToken ||
    migrated.refreshToken !== NATIVE_REFRESH_TOKEN_MARKER ||
    migrated.refreshExpiresAt !== session.refreshExpiresAt ||
    appPrincipal(migrated.user) !== appPrincipal(session.user)
  ) {
    throw new ServiceError('authentication_failed', TEXT.sessionChanged);
  }
  return migrated;
}

// ---------------------------------------------------------------------------------------------
// Reading the session

/**
 * The stored session, validated and normalised, without touching anything: no record is removed
 * or written, no change is announced, nothing is asked of the host. The read for render paths
 * (snapshots, initial state, page memory keys); records are repaired by `currentAppSession`.
 */
export function readAppSession(): AppSession | null {
  return readStoredSession(Date.now()).session;
}

/**
 * The stored session, validated and normalised, with the stored record repaired. An unreadable
 * or invalid record (or one whose access token expired without a usable refresh pair) is
 * removed; a dropped refresh pair is written back; inside the host a plain refresh token starts
 * its move to the credential store. It writes and announces changes, so it belongs in effects,
 * event handlers, timers and services, never in a render (use `readAppSession` there).
 */
export function currentAppSession(): AppSession | null {
  const { session, unparsable, refreshPairChanged } = readStoredSession(Date.now());
  if (!session) {
    if (unparsable || readStoredText() !== null) removeStoredSession();
    return null;
  }
  const needsMigration = isHostRuntime() && holdsPlainRefreshToken(session);
  if (refreshPairChanged) {
    try {
      if (needsMigration) writeStoredRecord(session);
      else persistAppSession(session);
    } catch {
      // The record stays as it was; the normalised form is still the answer.
    }
  }
  if (needsMigration) beginNativeRefreshMigration(session).catch(() => {});
  return session;
}

/** The current access token, or "". */
export function appAccessToken(): string {
  return currentAppSession()?.accessToken ?? '';
}

/** Calls `listener` with the current session on every change (also changes made by another UI context). */
export function subscribeAppSession(listener: (session: AppSession | null) => void): () => void {
  // A pure read: the change was made (and announced) by whoever wrote the record.
  const onChange = () => listener(readAppSession());
  const onStorage = (event: StorageEvent) => {
    if (event.key === APP_SESSION_STORAGE_KEY || event.key === null) onChange();
  };
  globalThis.addEventListener(APP_SESSION_CHANGE_EVENT, onChange);
  globalThis.addEventListener('storage', onStorage);
  return () => {
    globalThis.removeEventListener(APP_SESSION_CHANGE_EVENT, onChange);
    globalThis.removeEventListener('storage', onStorage);
  };
}

/** Removes the session (closing the AI design windows, notifying) and deletes the stored refresh token. */
export function clearAppSession(): void {
  removeStoredSession();
  deleteCredentialToken();
}

// ---------------------------------------------------------------------------------------------
// Permissions and identity

/** False without a user; true for a user without a permission list; otherwise whether the list holds it. */
export function hasAppPermission(user: AppUser | null | undefined, permission: string): boolean {
  if (!isJsonObject(user)) return false;
  if (user.permissions === undefined) return true;
  return Array.isArray(user.permissions) && user.permissions.includes(permission);
}

function presentText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return trimmed === '' ? undefined : trimmed;
}

export function dealerIdentity(user: AppUser | null | undefined): DealerIdentity {
  const dealerName = presentText(user?.dealerName);
  const dealerCode = presentText(user?.dealerCode);
  const tenantName = presentText(user?.tenantName);
  const parts: string[] = [];
  if (dealerCode !== undefined) parts.push(`经销商编码 ${dealerCode}`);
  if (tenantName !== undefined) parts.push(`所属租户 ${tenantName}`);
  const identity: DealerIdentity = { name: dealerName ?? '经销商账户', summary: parts.length > 0 ? parts.join(' · ') : '账户信息待完善' };
  if (dealerCode !== undefined) identity.dealerCode = dealerCode;
  if (tenantName !== undefined) identity.tenantName = tenantName;
  return identity;
}

// ---------------------------------------------------------------------------------------------
// Requests of the sign-in service

interface AuthAnswer {
  response: Response;
  /** The parsed JSON body, or null when the body is not JSON. */
  body: unknown;
}

async function readJsonBody(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await readResponseText(response, AUTH_RESPONSE_LIMIT_BYTES));
  } catch (error) {
    if (isAbortError(error)) throw error;
    return null;
  }
}

/** Sends one request of this module and reads its JSON body, within the deadline. */
async function authRequest(path: string, init: { method: string; headers?: Record<string, string>; body?: unknown }): Promise<AuthAnswer> {
  const context = createRequestAbortContext(AUTH_REQUEST_TIMEOUT_MS);
  const headers: Record<string, string> = { Accept: 'application/json', ...init.headers };
  const request: RequestInit = { method: init.method, headers, cache: 'no-store', credentials: 'omit', signal: context.signal };
  if (init.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    request.body = JSON.stringify(init.body);
  }
  try {
    const response = await hostAwareFetch(nivraAppApiUrl(path), request);
    const body = await readJsonBody(response);
    return { response, body };
  } catch (error) {
    throw mapNetworkError(error, context, TEXT.unreachable);
  } finally {
    context.cleanup();
  }
}

/** The failure details of an answer: at its top level, or inside an `error` object. */
function answerDetail(body: unknown, member: 'code' | 'message'): string | undefined {
  if (!isJsonObject(body)) return undefined;
  const sources = isJsonObject(body.error) ? [body, body.error] : [body];
  for (const source of sources) {
    const value = source[member];
    if (typeof value === 'string' && value.trim() !== '') return member === 'message' ? value : value.trim();
  }
  return undefined;
}

function answerError(answer: AuthAnswer, fallbackMessage: string): ServiceError {
  const status = answer.response.status;
  return new ServiceError(answerDetail(answer.body, 'code') ?? 'authentication_failed', answerDetail(answer.body, 'message') ?? fallbackMessage, {
    status,
    retryable: status === 408 || status === 429 || status >= 500,
  });
}

/** A session from a sign-in or refresh answer; lifetimes count from `now`. */
function sessionFromAnswer(body: unknown, now: number): AppSession {
  const incomplete = () => new ServiceError('bad_response', TEXT.incompleteAnswer);
  if (!isJsonObject(body)) throw incomplete();
  const accessToken = typeof body.accessToken === 'string' ? body.accessToken.trim() : '';
  if (accessToken === '' || body.tokenType !== 'Bearer' || !isFiniteNumber(body.expiresIn) || body.expiresIn <= 0 || !isJsonObject(body.user)) {
    throw incomplete();
  }
  const session: AppSession = { accessToken, tokenType: 'Bearer', expiresAt: now + body.expiresIn * 1000, user: body.user as AppUser };
  const refreshToken = typeof body.refreshToken === 'string' ? body.refreshToken.trim() : '';
  if (refreshToken !== '' && isFiniteNumber(body.refreshExpiresIn) && body.refreshExpiresIn > 0) {
    session.refreshToken = refreshToken;
    session.refreshExpiresAt = now + body.refreshExpiresIn * 1000;
  }
  return session;
}

/** Requests an SMS code; resolves with the seconds until another may be requested. */
export async function sendAppLoginCode(mobile: string): Promise<number> {
  const answer = await authRequest('auth/sms-code', { method: 'POST', body: { mobile } });
  if (!answer.response.ok) throw answerError(answer, TEXT.smsFailed);
  const retryAfter = isJsonObject(answer.body) ? answer.body.retryAfter : undefined;
  return typeof retryAfter === 'number' ? retryAfter : 60;
}

/** Signs in with a mobile number and SMS code; the new session is stored and returned. */
export async function loginApp(mobile: string, code: string): Promise<AppSession> {
  const answer = await authRequest('auth/login', { method: 'POST', body: { mobile, code } });
  if (!answer.response.ok) throw answerError(answer, TEXT.loginFailed);
  const session = sessionFromAnswer(answer.body, Date.now());
  return persistAppSessionWithCredentials(session);
}

// ---------------------------------------------------------------------------------------------
// Refresh

async function refreshAppSession(session: AppSession): Promise<AppSession> {
  const current = await settleNativeRefreshMigration(session);
  const snapshot = credentialSnapshot(current);
  const fromStore = current.refreshToken === NATIVE_REFRESH_TOKEN_MARKER;
  const refreshToken = fromStore ? await readCredentialToken() : current.refreshToken;
  if (!refreshToken || current.refreshExpiresAt === undefined) {
    // A marker whose token is gone from the credential store can never be renewed: the session
    // would stay on screen while every request fails. Treat it like a spent refresh token.
    if (fromStore && refreshToken === null && storedMatches(snapshot)) clearAppSession();
    throw new ServiceError('token_expired', TEXT.refreshUnsupported);
  }

  const answer = await authRequest('auth/refresh', { method: 'POST', body: { refreshToken } });
  if (!answer.response.ok) {
    const code = answerDetail(answer.body, 'code');
    const invalid = answer.response.status === 401 || (code !== undefined && EXPLICIT_INVALID_SESSION_CODES.has(code));
    if (invalid && storedMatches(snapshot)) clearAppSession();
    throw answerError(answer, TEXT.refreshFailed);
  }

  const next = sessionFromAnswer(answer.body, Date.now());
  if (appPrincipal(next.user) !== snapshot.principal) throw new ServiceError('authentication_failed', TEXT.accountMismatch);
  if (!storedMatches(snapshot)) throw new ServiceError('authentication_failed', TEXT.sessionChanged);
  if (isHostRuntime() && next.refreshToken !== undefined) {
    await writeCredentialToken(next.refreshToken);
    if (!storedMatches(snapshot)) throw new ServiceError('authentication_failed', TEXT.sessionChanged);
  }
  const stored = persistAppSession(next);
  if (isHostRuntime() && next.refreshToken === undefined) deleteCredentialToken();
  return stored;
}

const refreshFlight = singleFlight<AppSession>();

function singleFlightRefresh(session: AppSession): Promise<AppSession> {
  if (session.refreshToken === undefined) return Promise.reject(new ServiceError('token_expired', TEXT.refreshUnsupported));
  const key = `${appPrincipal(session.user)}:${session.accessToken}:${session.refreshToken}`;
  return refreshFlight(key, () => refreshAppSession(session));
}

/**
 * The current session, renewed first when its access token has 5 minutes or less left (always
 * with `force`). A failed renewal keeps a still-valid session unless `force` is set.
 */
export async function ensureFreshAppSession(force = false): Promise<AppSession | null> {
  const session = currentAppSession();
  if (!session) return null;
  if (session.refreshToken === undefined || session.refreshExpiresAt === undefined) return session;
  if (!force && session.expiresAt - Date.now() > APP_TOKEN_REFRESH_WINDOW_MS) return session;
  try {
    return await singleFlightRefresh(session);
  } catch (error) {
    if (!force && session.expiresAt > Date.now() && sameAppSessionCredentials(storedSessionNow(), session)) return session;
    throw error;
  }
}

// ---------------------------------------------------------------------------------------------
// Authenticated requests

export interface AuthenticatedAppResponse {
  response: Response;
  /** The session whose access token the response answered. */
  session: AppSession;
}

function sendWithToken(input: string | URL, init: RequestInit | undefined, session: AppSession): Promise<Response> {
  const headers = new Headers(init?.headers);
  headers.set('Authorization', `Bearer ${session.accessToken}`);
  return hostAwareFetch(input, { ...init, headers });
}

function discardBody(response: Response): void {
  response.body?.cancel().catch(() => {});
}

export async function authenticatedAppFetchWithSession(input: RequestInfo | URL, init?: RequestInit): Promise<AuthenticatedAppResponse> {
  if (isRequest(input)) throw new ServiceError('invalid_request', TEXT.requestObject);
  if (!isNivraAppApiUrl(input)) throw new ServiceError('untrusted_url', TEXT.foreignUrl);
  const target = input as string | URL;

  const session = await ensureFreshAppSession();
  if (!session) throw new ServiceError('token_expired', TEXT.sessionExpired);
  const first = await sendWithToken(target, init, session);
  if (first.status !== 401) return { response: first, session };

  const stored = currentAppSession();
  // Signed out or switched accounts meanwhile: never repeat a request under another identity.
  if (!stored || appPrincipal(stored.user) !== appPrincipal(session.user)) return { response: first, session };
  let retrySession: AppSession | null;
  if (stored.accessToken !== session.accessToken) {
    retrySession = stored;
  } else if (stored.refreshToken !== undefined) {
    retrySession = await ensureFreshAppSession(true);
    if (!retrySession) return { response: first, session };
  } else {
    clearAppSession();
    return { response: first, session };
  }

  discardBody(first);
  const second = await sendWithToken(target, init, retrySession);
  if (second.status === 401 && sameAppSessionCredentials(storedSessionNow(), retrySession)) clearAppSession();
  return { response: second, session: retrySession };
}

/**
 * Fetches an app API URL with the account's bearer token, renewing the token before it expires
 * and repeating the request once after a 401. Bodies must come through `init`, so the request can
 * be sent twice.
 */
export async function authenticatedAppFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  return (await authenticatedAppFetchWithSession(input, init)).response;
}

// ---------------------------------------------------------------------------------------------
// Revalidation and sign-out

/**
 * Checks `session` against the server's account profile. Resolves with the session to keep (the
 * given one with a fresh profile, a newer stored one) or null when it is over.
 */
export async function revalidateAppSession(session: AppSession): Promise<AppSession | null> {
  const stored = currentAppSession();
  if (!sameAppSessionCredentials(stored, session)) return stored;

  const context = createRequestAbortContext(AUTH_REQUEST_TIMEOUT_MS);
  let response: Response;
  let used: AppSession;
  let body: unknown;
  try {
    try {
      ({ response, session: used } = await authenticatedAppFetchWithSession(nivraAppApiUrl('auth/me'), {
        method: 'GET',
        headers: { Accept: 'application/json' },
        cache: 'no-store',
        credentials: 'omit',
        signal: context.signal,
      }));
      body = await readJsonBody(response);
    } catch (error) {
      if (!currentAppSession()) return null;
      throw error instanceof ServiceError ? error : mapNetworkError(error, context, TEXT.cannotValidate);
    }
  } finally {
    context.cleanup();
  }

  if (isHostRuntime() && holdsPlainRefreshToken(used)) {
    try {
      used = await settleNativeRefreshMigration(used);
    } catch (error) {
      const now = currentAppSession();
      if (!now) return null;
      if (!sameAppSessionCredentials(now, used)) return now;
      throw error;
    }
  }

  const code = answerDetail(body, 'code');
  const explicitlyInvalid = response.status === 401 || (response.status === 403 && code !== undefined && EXPLICIT_INVALID_SESSION_CODES.has(code));
  const afterRequest = currentAppSession();
  if (!sameAppSessionCredentials(afterRequest, used)) return afterRequest;
  if (explicitlyInvalid) {
    clearAppSession();
    return null;
  }
  if (!response.ok) {
    const status = response.status;
    throw new ServiceError(status === 403 ? 'authentication_failed' : 'service_unavailable', status === 403 ? TEXT.forbidden : TEXT.cannotValidate, {
      status,
      retryable: status !== 403,
    });
  }
  if (!isJsonObject(body)) throw new ServiceError('bad_response', TEXT.cannotValidate);

  const latest = currentAppSession();
  if (!sameAppSessionCredentials(latest, used)) return latest;
  if (appPrincipal(body as AppUser) !== appPrincipal((latest as AppSession).user)) {
    throw new ServiceError('authentication_failed', TEXT.accountMismatch);
  }
  return persistAppSession({ ...(latest as AppSession), user: body as AppUser });
}

/**
 * Signs out: the session is cleared locally at once (before anything is awaited), then the server
 * is told. Never fails and never keeps the caller waiting for the local part.
 */
export async function logoutApp(): Promise<void> {
  let accessToken = '';
  let refreshRead: Promise<string | null> = Promise.resolve(null);
  try {
    const session = currentAppSession();
    if (session) {
      accessToken = session.accessToken;
      if (session.refreshToken === NATIVE_REFRESH_TOKEN_MARKER) refreshRead = readCredentialToken();
      else if (session.refreshToken !== undefined) refreshRead = Promise.resolve(session.refreshToken);
    }
  } catch {
    // Storage unreadable: nothing to tell the server.
  }
  try {
    clearAppSession();
  } catch {
    // Cleared as far as storage allows.
  }
  if (accessToken === '') return;

  let refreshToken: string | null = null;
  try {
    refreshToken = await refreshRead;
  } catch {
    refreshToken = null;
  }
  try {
    const request: { method: string; headers: Record<string, string>; body?: unknown } = {
      method: 'POST',
      headers: { Authorization: `Bearer ${accessToken}` },
    };
    if (refreshToken) request.body = { refreshToken };
    await authRequest('auth/logout', request);
  } catch {
    // The server's answer does not matter: the session is already gone here.
  }
}
