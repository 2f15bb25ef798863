import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHttpBridge, routeFacilities, type FakeHttpReply } from '../test/fakeFacilities';
import { installFakeHost } from '../test/fakeHost';

// The module keeps its credential cache, queue and flights in memory: every test gets a fresh copy.
type AppAuth = typeof import('./appAuth');
let auth: AppAuth;

const KEY = 'nivra.desktop.app-session';
const MARKER = '__nivra_native_secure_store__';
const API = 'http://127.0.0.1:4096/app/v1/nivra/';
const T0 = Date.UTC(2026, 3, 1, 8, 0, 0);
const MINUTE = 60_000;

const USER_A = {
  userId: 10001,
  tenantId: 1,
  dealerId: 101,
  tenantCode: 'north',
  tenantName: '尼芙拉华北大区',
  dealerCode: 'BJ-CY-001',
  dealerName: '北京朝阳旗舰店',
  username: 'zhangwei',
  nickname: '张伟',
  badge: 'kept as sent',
};
const USER_B = { ...USER_A, userId: 10002, nickname: '李娜' };

const REFRESH_1 = 'nvr_refresh-token-one-0123456789abcdef';
const REFRESH_2 = 'nvr_refresh-token-two-0123456789abcdef';

// ---------------------------------------------------------------------------------------------
// Fakes: the app API (through the browser's fetch or the host's HTTP bridge) and the credential store

interface ApiCall {
  method: string;
  path: string;
  authorization: string | null;
  body: unknown;
}

interface ApiReply {
  status?: number;
  body?: unknown;
  /** The answer arrives only once this settles. */
  until?: Promise<unknown>;
  /** The request fails like a network failure. */
  failure?: string;
}

type ApiHandler = (call: ApiCall) => ApiReply;

function apiCall(method: string, url: string, headers: Headers, bodyText: string): ApiCall {
  const parsed = new URL(url);
  const path = parsed.pathname.startsWith('/app/v1/nivra/') ? parsed.pathname.slice('/app/v1/nivra/'.length) : parsed.pathname;
  return { method, path, authorization: headers.get('authorization'), body: bodyText === '' ? undefined : JSON.parse(bodyText) };
}

class FakeCredentialStore {
  token: string | null = null;
  readonly log: string[] = [];
  readonly failures = new Map<string, string>();
  gate: Promise<unknown> | null = null;

  readonly invoke = async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    if (command === 'close_authenticated_ai_portals') {
      this.log.push('close-portals');
      return null;
    }
    const operation = command.replace('secure_refresh_token_', '');
    this.log.push(operation);
    if (this.gate) await this.gate;
    const failure = this.failures.get(operation);
    if (failure !== undefined) throw new Error(failure);
    if (operation === 'get') return this.token;
    if (operation === 'set') {
      this.token = String(args?.token);
      this.log.push(`stored record at set: ${localStorage.getItem(KEY) === null ? 'none' : 'present'}`);
      return null;
    }
    if (operation === 'delete') {
      this.token = null;
      return null;
    }
    throw new Error(`command ${command} not found`);
  };
}

type Mode = 'browser' | 'host';

interface Harness {
  calls: ApiCall[];
  credentials: FakeCredentialStore;
  setHandler(handler: ApiHandler): void;
}

function install(mode: Mode, initial: ApiHandler = () => ({ status: 404 })): Harness {
  let handler = initial;
  const calls: ApiCall[] = [];
  const credentials = new FakeCredentialStore();
  const answer = (call: ApiCall) => {
    calls.push(call);
    return handler(call);
  };
  if (mode === 'browser') {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        const request = new Request(input, { method: init?.method ?? 'GET', headers: init?.headers ?? {}, body: init?.body ?? null });
        const reply = answer(apiCall(request.method, request.url, request.headers, await request.text()));
        if (reply.until) await reply.until;
        if (reply.failure) throw new TypeError(reply.failure);
        const status = reply.status ?? 200;
        return new Response(reply.body === undefined || status === 204 ? null : JSON.stringify(reply.body), { status });
      }),
    );
  } else {
    const http = new FakeHttpBridge((request) => {
      const reply = answer(apiCall(request.method, request.url, new Headers(request.headers), request.body ?? ''));
      const bridged: FakeHttpReply = { status: reply.status ?? 200, chunks: reply.body === undefined ? [] : [JSON.stringify(reply.body)] };
      if (reply.until) bridged.until = reply.until;
      if (reply.failure) bridged.failure = reply.failure;
      return bridged;
    });
    installFakeHost({ invoke: credentials.invoke, facility: routeFacilities({ http: http.facility }) });
    vi.stubGlobal('fetch', vi.fn(http.fetch));
  }
  return { calls, credentials, setHandler: (next) => (handler = next) };
}

function authAnswer(user: object, access: string, refresh?: string, expiresIn = 600, refreshExpiresIn = 604_800) {
  const body: Record<string, unknown> = { accessToken: ` ${access} `, tokenType: 'Bearer', expiresIn, user };
  if (refresh !== undefined) {
    body.refreshToken = refresh;
    body.refreshExpiresIn = refreshExpiresIn;
  }
  return body;
}

function seed(record: Record<string, unknown>): void {
  localStorage.setItem(KEY, JSON.stringify(record));
}

function stored(): Record<string, unknown> | null {
  const text = localStorage.getItem(KEY);
  return text === null ? null : (JSON.parse(text) as Record<string, unknown>);
}

function session(user: object, access: string, options: { expiresAt?: number; refreshToken?: string; refreshExpiresAt?: number } = {}) {
  const record: Record<string, unknown> = { accessToken: access, tokenType: 'Bearer', expiresAt: options.expiresAt ?? T0 + 10 * MINUTE, user };
  if (options.refreshToken !== undefined) {
    record.refreshToken = options.refreshToken;
    record.refreshExpiresAt = options.refreshExpiresAt ?? T0 + 7 * 24 * 60 * MINUTE;
  }
  return record;
}

function countChanges(): { count: number } {
  const counter = { count: 0 };
  const listener = () => (counter.count += 1);
  window.addEventListener('nivra:desktop-app-session-change', listener);
  cleanups.push(() => window.removeEventListener('nivra:desktop-app-session-change', listener));
  return counter;
}

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

/** Lets queued promise reactions and bridged bodies run. */
const settle = async () => {
  for (let round = 0; round < 5; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

const cleanups: Array<() => void> = [];

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T0);
  vi.resetModules();
  auth = await import('./appAuth');
});

afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

// ---------------------------------------------------------------------------------------------

describe('app API URLs', () => {
  it.each([
    ['', API],
    ['auth/login', `${API}auth/login`],
    ['///auth//me', `${API}auth//me`],
    ['content/modules/case-gallery?scope=member', `${API}content/modules/case-gallery?scope=member`],
  ])('builds %j under the API root', (path, url) => {
    expect(auth.nivraAppApiUrl(path)).toBe(url);
  });

  it.each([
    [`${API}auth/me`, true],
    [new URL(`${API}content/manifest`), true],
    [new Request(`${API}knowledge/answers`), true],
    ['http://127.0.0.1:4096/app/v1/nivra', false],
    ['http://127.0.0.1:4096/app/v1/nivra/../other/', false],
    ['http://127.0.0.1:4096/app/v1/nivra/%2e%2e/admin', false],
    ['https://127.0.0.1:4096/app/v1/nivra/auth/me', false],
    ['http://127.0.0.1:4097/app/v1/nivra/auth/me', false],
    ['/app/v1/nivra/auth/me', false],
    [42, false],
  ])('tells app API URLs: %s → %s', (input, expected) => {
    expect(auth.isNivraAppApiUrl(input)).toBe(expected);
  });
});

describe('permissions and dealer identity', () => {
  it.each([
    ['no permission list', undefined, true],
    ['a list with it', ['nivra.showroom.read'], true],
    ['a list without it', ['nivra.app.access'], false],
    ['an empty list', [], false],
  ])('%s', (_case, permissions, expected) => {
    const user = permissions === undefined ? USER_A : { ...USER_A, permissions };
    expect(auth.hasAppPermission(user, auth.NIVRA_APP_PERMISSIONS.showroom)).toBe(expected);
  });

  it('grants nothing without a user', () => {
    expect(auth.hasAppPermission(null, auth.NIVRA_APP_PERMISSIONS.access)).toBe(false);
  });

  it.each([
    [{ dealerName: ' 北京朝阳旗舰店 ', dealerCode: 'BJ-CY-001', tenantName: '华北' }, '北京朝阳旗舰店', '经销商编码 BJ-CY-001 · 所属租户 华北'],
    [{ dealerName: '', dealerCode: '  ', tenantName: '华北' }, '经销商账户', '所属租户 华北'],
    [{ dealerName: 'X', dealerCode: '', tenantName: '' }, 'X', '账户信息待完善'],
  ])('names the dealer of %j', (fields, name, summary) => {
    const identity = auth.dealerIdentity({ ...USER_A, ...fields });
    expect([identity.name, identity.summary]).toEqual([name, summary]);
  });
});

describe('reading the stored session', () => {
  it.each([
    ['text that is not JSON', '{"accessToken":'],
    ['another token type', JSON.stringify({ ...session(USER_A, 'a1'), tokenType: 'bearer' })],
    ['an empty access token', JSON.stringify(session(USER_A, ''))],
    ['no user', JSON.stringify({ ...session(USER_A, 'a1'), user: null })],
    ['an expiry that is not a number', JSON.stringify({ ...session(USER_A, 'a1'), expiresAt: '2026' })],
    ['an expired access token without refresh pair', JSON.stringify(session(USER_A, 'a1', { expiresAt: T0 }))],
    ['an expired access token and an expired refresh pair', JSON.stringify(session(USER_A, 'a1', { expiresAt: T0 - 1, refreshToken: REFRESH_1, refreshExpiresAt: T0 }))],
  ])('removes a record with %s and announces it', (_case, text) => {
    localStorage.setItem(KEY, text);
    const changes = countChanges();
    expect(auth.currentAppSession()).toBeNull();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(changes.count).toBe(1);
  });

  it.each([
    ['text that is not JSON', '{"accessToken":', null],
    ['an expired access token without refresh pair', JSON.stringify(session(USER_A, 'a1', { expiresAt: T0 })), null],
    ['an expired refresh pair', JSON.stringify(session(USER_A, 'a1', { refreshToken: REFRESH_1, refreshExpiresAt: T0 - 1 })), session(USER_A, 'a1')],
    ['a plain refresh token inside the host', JSON.stringify(session(USER_A, 'a1', { refreshToken: REFRESH_1 })), session(USER_A, 'a1', { refreshToken: REFRESH_1 })],
  ])('reads a record with %s for a render without touching anything', async (_case, text, expected) => {
    const harness = install('host');
    localStorage.setItem(KEY, text);
    const changes = countChanges();
    const { currentAccountPrincipal } = await import('../hooks/accountPrincipal');
    expect(auth.readAppSession()).toEqual(expected);
    currentAccountPrincipal();
    await settle();
    expect(localStorage.getItem(KEY)).toBe(text);
    expect(changes.count).toBe(0);
    expect(harness.credentials.log).toEqual([]);
  });

  it('keeps a record whose access token expired while its refresh pair is valid, untouched', () => {
    const record = session(USER_A, 'a1', { expiresAt: T0 - MINUTE, refreshToken: REFRESH_1 });
    seed(record);
    const changes = countChanges();
    expect(auth.currentAppSession()).toEqual(record);
    expect(stored()).toEqual(record);
    expect(changes.count).toBe(0);
  });

  it('drops a refresh pair that expired, keeps the access token and writes the record back', () => {
    seed({ ...session(USER_A, 'a1', { refreshToken: REFRESH_1, refreshExpiresAt: T0 - 1 }), stray: 1 });
    const changes = countChanges();
    const expected = session(USER_A, 'a1');
    expect(auth.currentAppSession()).toEqual(expected);
    expect(stored()).toEqual(expected);
    expect(changes.count).toBe(1);
  });

  it('announces changes to subscribers with the session read at that moment', () => {
    const seen: Array<string | null> = [];
    cleanups.push(auth.subscribeAppSession((current) => seen.push(current?.accessToken ?? null)));
    seed(session(USER_A, 'a1'));
    window.dispatchEvent(new Event('nivra:desktop-app-session-change'));
    auth.clearAppSession();
    expect(seen).toEqual(['a1', null]);
  });
});

describe.each<Mode>(['browser', 'host'])('signing in (%s)', (mode) => {
  it('stores the session from the answer; inside the host the refresh token goes to the credential store first', async () => {
    const harness = install(mode, () => ({ body: authAnswer(USER_A, 'a1', `  ${REFRESH_1} `) }));
    vi.setSystemTime(T0 + 1234);
    const result = await auth.loginApp('13800000001', '482913');

    expect(harness.calls).toEqual([{ method: 'POST', path: 'auth/login', authorization: null, body: { mobile: '13800000001', code: '482913' } }]);
    const refreshToken = mode === 'host' ? MARKER : REFRESH_1;
    const expected = session(USER_A, 'a1', { expiresAt: T0 + 1234 + 600_000, refreshToken, refreshExpiresAt: T0 + 1234 + 604_800_000 });
    expect(result).toEqual(expected);
    expect(stored()).toEqual(expected);
    if (mode === 'host') {
      expect(harness.credentials.token).toBe(REFRESH_1);
      expect(harness.credentials.log).toEqual(['set', 'stored record at set: none']);
      expect(localStorage.getItem(KEY)).not.toContain(REFRESH_1);
    }
  });

  it('takes a refresh token with a lifetime of 0 as none, and deletes the stored one inside the host', async () => {
    const harness = install(mode, () => ({ body: authAnswer(USER_A, 'a1', REFRESH_1, 600, 0) }));
    harness.credentials.token = REFRESH_2;
    const result = await auth.loginApp('13800000001', '482913');
    expect(result.refreshToken).toBeUndefined();
    expect(stored()).toEqual(session(USER_A, 'a1'));
    await settle();
    if (mode === 'host') expect(harness.credentials.token).toBeNull();
  });

  it.each([
    ['the server message', { status: 400, body: { error: { code: 'invalid_sms_code', message: '验证码错误' }, code: 'invalid_sms_code', message: '验证码错误' } }, '验证码错误'],
    ['a nested message only', { status: 429, body: { error: { code: 'sms_code_locked', message: '尝试次数过多' } } }, '尝试次数过多'],
    ['a body that is not JSON', { status: 502 }, '登录失败，请检查账号信息'],
    ['an answer without user', { body: { ...authAnswer(USER_A, 'a1'), user: null } }, '登录服务返回的数据不完整，请稍后重试'],
    ['a zero lifetime', { body: authAnswer(USER_A, 'a1', undefined, 0) }, '登录服务返回的数据不完整，请稍后重试'],
    ['a blank access token', { body: authAnswer(USER_A, ' ') }, '登录服务返回的数据不完整，请稍后重试'],
    ['another token type', { body: { ...authAnswer(USER_A, 'a1'), tokenType: 'MAC' } }, '登录服务返回的数据不完整，请稍后重试'],
    ['a network failure', { failure: 'connection refused' }, '无法连接登录服务，请检查网络后重试'],
  ])('fails with %s and stores nothing', async (_case, reply, message) => {
    install(mode, () => reply);
    await expect(auth.loginApp('13800000001', '482913')).rejects.toThrow(message);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('closes the AI design windows of the previous account before storing another one', async () => {
    const harness = install(mode, () => ({ body: authAnswer(USER_B, 'b1') }));
    seed(session(USER_A, 'a1'));
    await auth.loginApp('13800000002', '111111');
    expect(harness.credentials.log.includes('close-portals')).toBe(mode === 'host');
  });
});

describe('requesting an SMS code', () => {
  it.each([
    [{ body: { retryAfter: 45, message: 'ok' } }, 45],
    [{ body: { message: 'ok' } }, 60],
  ])('answers the wait from %j', async (reply, seconds) => {
    const harness = install('browser', () => reply);
    await expect(auth.sendAppLoginCode('13800000001')).resolves.toBe(seconds);
    expect(harness.calls[0]?.body).toEqual({ mobile: '13800000001' });
  });

  it.each([
    [{ status: 429, body: { code: 'sms_rate_limited', message: '请 60 秒后再试' } }, '请 60 秒后再试'],
    [{ status: 500 }, '验证码发送失败，请稍后重试'],
  ])('fails with the server message or its own text', async (reply, message) => {
    install('browser', () => reply);
    await expect(auth.sendAppLoginCode('13800000001')).rejects.toThrow(message);
  });
});

describe('the credential store inside the host', () => {
  it('runs its commands one after another, so a delete queued behind a write takes effect last', async () => {
    const harness = install('host');
    const gate = deferred();
    harness.credentials.gate = gate.promise;
    harness.setHandler(() => ({ body: authAnswer(USER_A, 'a1', REFRESH_1) }));
    const login = auth.loginApp('13800000001', '482913');
    await settle();
    auth.clearAppSession();
    await settle();
    const storeCommands = () => harness.credentials.log.filter((entry) => ['get', 'set', 'delete'].includes(entry));
    expect(storeCommands()).toEqual(['set']);
    harness.credentials.gate = null;
    gate.resolve();
    await login;
    await settle();
    expect(storeCommands()).toEqual(['set', 'delete']);
    expect(harness.credentials.token).toBeNull();
  });

  it('moves a plain refresh token of an earlier client into the credential store', async () => {
    const harness = install('host');
    seed(session(USER_A, 'a1', { refreshToken: ` ${REFRESH_1}` }));
    expect(auth.currentAppSession()?.refreshToken).toBe(REFRESH_1);
    await settle();
    expect(harness.credentials.token).toBe(REFRESH_1);
    expect(stored()?.refreshToken).toBe(MARKER);
  });

  it('signs out when moving a plain token fails, leaving neither the token nor a marker', async () => {
    const harness = install('host');
    harness.credentials.failures.set('set', '无法写入系统安全凭据：locked');
    seed(session(USER_A, 'a1', { refreshToken: REFRESH_1 }));
    auth.currentAppSession();
    await settle();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(harness.credentials.log).toEqual(['set', 'close-portals', 'delete']);
  });
});

describe.each<Mode>(['browser', 'host'])('renewing the session (%s)', (mode) => {
  /** A session 4 minutes from expiry (inside the renewal window) with its refresh token in place. */
  function seedExpiring(harness: Harness, user: object = USER_A) {
    if (mode === 'host') harness.credentials.token = REFRESH_1;
    seed(session(user, 'a1', { expiresAt: T0 + 4 * MINUTE, refreshToken: mode === 'host' ? MARKER : REFRESH_1 }));
  }

  it('refreshes once for two concurrent requests and sends both with the new token', async () => {
    const harness = install(mode, (call) => {
      if (call.path === 'auth/refresh') return { body: authAnswer(USER_A, 'a2', REFRESH_2) };
      return { body: { ok: true } };
    });
    seedExpiring(harness);
    const [first, second] = await Promise.all([
      auth.authenticatedAppFetch(`${API}content/manifest`),
      auth.authenticatedAppFetch(`${API}factory-live/session`, { method: 'POST', body: '{}' }),
    ]);
    expect([first.status, second.status]).toEqual([200, 200]);
    expect(harness.calls.filter((call) => call.path === 'auth/refresh')).toHaveLength(1);
    expect(harness.calls.find((call) => call.path === 'auth/refresh')?.body).toEqual({ refreshToken: REFRESH_1 });
    expect(harness.calls.filter((call) => call.path !== 'auth/refresh').map((call) => call.authorization)).toEqual(['Bearer a2', 'Bearer a2']);
    expect(stored()?.accessToken).toBe('a2');
    if (mode === 'host') {
      expect(harness.credentials.token).toBe(REFRESH_2);
      expect(stored()?.refreshToken).toBe(MARKER);
    } else {
      expect(stored()?.refreshToken).toBe(REFRESH_2);
    }
  });

  it('rejects a refresh answered for another account and leaves the stored session untouched', async () => {
    const harness = install(mode, () => ({ body: authAnswer(USER_B, 'b1', REFRESH_2) }));
    seedExpiring(harness);
    const before = localStorage.getItem(KEY);
    await expect(auth.ensureFreshAppSession(true)).rejects.toThrow('登录服务返回的账号信息不一致');
    expect(localStorage.getItem(KEY)).toBe(before);
    if (mode === 'host') expect(harness.credentials.token).toBe(REFRESH_1);
  });

  it('does not store a refresh that finishes after sign-out', async () => {
    const answer = deferred();
    const harness = install(mode, (call) => {
      if (call.path === 'auth/refresh') return { body: authAnswer(USER_A, 'a2', REFRESH_2), until: answer.promise };
      return { status: 204 };
    });
    seedExpiring(harness);
    const refresh = auth.ensureFreshAppSession(true);
    await settle();
    void auth.logoutApp();
    expect(localStorage.getItem(KEY)).toBeNull();
    answer.resolve();
    await expect(refresh).rejects.toThrow('登录状态已发生变化');
    await settle();
    expect(localStorage.getItem(KEY)).toBeNull();
    if (mode === 'host') expect(harness.credentials.token).toBeNull();
  });

  it.each([
    ['401', { status: 401, body: { code: 'refresh_token_revoked', message: '登录已退出或被撤销，请重新登录' } }, '登录已退出或被撤销，请重新登录'],
    ['an invalid-session code', { status: 403, body: { error: { code: 'account_unavailable', message: '账号已停用' } } }, '账号已停用'],
  ])('signs out when the refresh is answered with %s', async (_case, reply, message) => {
    const harness = install(mode, () => reply);
    seedExpiring(harness);
    await expect(auth.ensureFreshAppSession()).rejects.toThrow(message);
    expect(localStorage.getItem(KEY)).toBeNull();
    await settle();
    if (mode === 'host') expect(harness.credentials.token).toBeNull();
  });

  it('keeps a still valid session through a refresh outage, unless forced', async () => {
    const harness = install(mode, () => ({ failure: 'connection reset' }));
    seedExpiring(harness);
    expect((await auth.ensureFreshAppSession())?.accessToken).toBe('a1');
    await expect(auth.ensureFreshAppSession(true)).rejects.toThrow('无法连接登录服务，请检查网络后重试');
    expect(stored()?.accessToken).toBe('a1');
  });
});

describe('renewal inside the host', () => {
  it('signs out when the credential store no longer holds the token the record points at', async () => {
    const harness = install('host');
    seed(session(USER_A, 'a1', { expiresAt: T0 - 1, refreshToken: MARKER }));
    await expect(auth.ensureFreshAppSession()).rejects.toThrow('当前登录不支持自动续期');
    expect(harness.calls).toEqual([]);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it('keeps the session when the credential store cannot be read', async () => {
    const harness = install('host');
    harness.credentials.failures.set('get', '无法访问系统安全凭据存储：locked');
    seed(session(USER_A, 'a1', { expiresAt: T0 - 1, refreshToken: MARKER }));
    await expect(auth.ensureFreshAppSession()).rejects.toThrow('无法访问系统安全凭据存储：locked');
    expect(stored()?.accessToken).toBe('a1');
  });
});

describe('authenticated requests', () => {
  it.each([
    ['a request object', () => new Request(`${API}auth/me`), '认证请求请通过 init 提交可重试的请求体'],
    ['another origin', () => 'https://127.0.0.1:4097/nivra/catalog.json', '拒绝向非 NIVRA App API 地址发送登录凭据'],
  ])('refuses %s without sending anything', async (_case, input, message) => {
    const harness = install('browser');
    seed(session(USER_A, 'a1'));
    await expect(auth.authenticatedAppFetch(input())).rejects.toThrow(message);
    expect(harness.calls).toEqual([]);
  });

  it('fails without a session', async () => {
    install('browser');
    await expect(auth.authenticatedAppFetch(`${API}auth/me`)).rejects.toThrow('登录已过期，请重新登录');
  });

  it('renews after a 401 and repeats the request once with the new token', async () => {
    let resourceCalls = 0;
    const harness = install('browser', (call) => {
      if (call.path === 'auth/refresh') return { body: authAnswer(USER_A, 'a2', REFRESH_2) };
      resourceCalls += 1;
      return resourceCalls === 1 ? { status: 401 } : { body: { ok: true } };
    });
    seed(session(USER_A, 'a1', { refreshToken: REFRESH_1 }));
    const response = await auth.authenticatedAppFetch(`${API}knowledge/answers`, { method: 'POST', body: '{"question":"?"}' });
    expect(response.status).toBe(200);
    expect(harness.calls.map((call) => `${call.path} ${call.authorization ?? ''}`)).toEqual([
      'knowledge/answers Bearer a1',
      'auth/refresh ',
      'knowledge/answers Bearer a2',
    ]);
    expect(harness.calls[2]?.body).toEqual({ question: '?' });
  });

  it('returns a 401 without repeating when the account changed during the request', async () => {
    const harness = install('browser', () => {
      seed(session(USER_B, 'b1', { refreshToken: REFRESH_2 }));
      return { status: 401 };
    });
    seed(session(USER_A, 'a1', { refreshToken: REFRESH_1 }));
    const response = await auth.authenticatedAppFetch(`${API}auth/me`);
    expect(response.status).toBe(401);
    expect(harness.calls).toHaveLength(1);
    expect(stored()?.accessToken).toBe('b1');
  });

  it('repeats with a token another flow renewed meanwhile, without refreshing again', async () => {
    const harness = install('browser', (call) => {
      if (call.authorization === 'Bearer a1') {
        seed(session(USER_A, 'a2', { refreshToken: REFRESH_2 }));
        return { status: 401 };
      }
      return { body: {} };
    });
    seed(session(USER_A, 'a1', { refreshToken: REFRESH_1 }));
    expect((await auth.authenticatedAppFetch(`${API}auth/me`)).status).toBe(200);
    expect(harness.calls.map((call) => call.authorization)).toEqual(['Bearer a1', 'Bearer a2']);
  });

  it.each([
    ['without a refresh token', session(USER_A, 'a1'), 1],
    ['after a second 401', session(USER_A, 'a1', { refreshToken: REFRESH_1 }), 2],
  ])('signs out on a 401 %s', async (_case, record, resourceCalls) => {
    const harness = install('browser', (call) => (call.path === 'auth/refresh' ? { body: authAnswer(USER_A, 'a2', REFRESH_2) } : { status: 401 }));
    seed(record);
    expect((await auth.authenticatedAppFetch(`${API}auth/me`)).status).toBe(401);
    expect(harness.calls.filter((call) => call.path === 'auth/me')).toHaveLength(resourceCalls);
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});

describe('revalidation', () => {
  it('stores the fresh profile of the same account', async () => {
    install('browser', () => ({ body: { ...USER_A, nickname: '张伟（店长）', permissions: [] } }));
    seed(session(USER_A, 'a1'));
    const result = await auth.revalidateAppSession(auth.currentAppSession() as never);
    expect(result?.user.nickname).toBe('张伟（店长）');
    expect((stored()?.user as { permissions: unknown }).permissions).toEqual([]);
  });

  it.each([
    ['401 after the retry', { status: 401 }, null],
    ['403 with an invalid-session code', { status: 403, body: { error: { code: 'account_unavailable' } } }, null],
  ])('ends the session on %s', async (_case, reply, expected) => {
    install('browser', () => reply);
    seed(session(USER_A, 'a1'));
    await expect(auth.revalidateAppSession(auth.currentAppSession() as never)).resolves.toBe(expected);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it.each([
    ['403 for a missing right', { status: 403, body: { code: 'permission_denied' } }, '当前账号没有执行此操作的权限'],
    ['a server failure', { status: 503 }, '暂时无法验证登录状态'],
    ['another account', { body: USER_B }, '登录服务返回的账号信息不一致'],
  ])('keeps the session and fails on %s', async (_case, reply, message) => {
    install('browser', () => reply);
    seed(session(USER_A, 'a1'));
    await expect(auth.revalidateAppSession(auth.currentAppSession() as never)).rejects.toThrow(message);
    expect(stored()?.accessToken).toBe('a1');
  });

  it('answers with the stored session at once when it is not the one given', async () => {
    const harness = install('browser');
    seed(session(USER_A, 'a2'));
    const given = session(USER_A, 'a1') as never;
    expect((await auth.revalidateAppSession(given))?.accessToken).toBe('a2');
    expect(harness.calls).toEqual([]);
  });
});

describe.each<Mode>(['browser', 'host'])('signing out (%s)', (mode) => {
  it('clears at once, then tells the server with both tokens, and never fails', async () => {
    const harness = install(mode, () => ({ failure: 'offline' }));
    if (mode === 'host') harness.credentials.token = REFRESH_1;
    seed(session(USER_A, 'a1', { refreshToken: mode === 'host' ? MARKER : REFRESH_1 }));
    const changes = countChanges();
    const done = auth.logoutApp();
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(changes.count).toBe(1);
    await expect(done).resolves.toBeUndefined();
    expect(harness.calls).toEqual([{ method: 'POST', path: 'auth/logout', authorization: 'Bearer a1', body: { refreshToken: REFRESH_1 } }]);
    if (mode === 'host') {
      await settle();
      expect(harness.credentials.log).toEqual(['close-portals', 'get', 'delete']);
      expect(harness.credentials.token).toBeNull();
    }
  });
});
