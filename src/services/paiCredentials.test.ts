import { describe, expect, it } from 'vitest';
import { ServiceError } from './errors';
import { decodePaiCredentials, requestPaiCredentials, shouldUseManualPaiLogin } from './paiCredentials';

const answer = (username: unknown, password: unknown, credentialVersion: unknown = 1) => ({
  credentials: { username, password },
  credentialVersion,
});

describe('decodePaiCredentials', () => {
  it.each([
    ['untrimmed values pass unchanged', answer(' user ', ' p "\\ '), null],
    ['longest fields', answer('u'.repeat(256), 'p'.repeat(512), 4_294_967_295), null],
    ['not an object', [], '派设计账号响应格式无效'],
    ['no credentials object', { credentialVersion: 1 }, '派设计账号响应缺少凭据信息'],
    ['credentials as a string', { credentials: 'x', credentialVersion: 1 }, '派设计账号响应缺少凭据信息'],
    ['a password of spaces', answer('user', '   '), '响应字段 credentials.password 无效'],
    ['a blank user name', answer('\u3000\t', 'p'), '响应字段 credentials.username 无效'],
    ['a NUL in the password', answer('user', 'a\u0000b'), '响应字段 credentials.password 无效'],
    ['a user name too long', answer('u'.repeat(257), 'p'), '响应字段 credentials.username 超出长度限制'],
    ['a password too long', answer('u', 'p'.repeat(513)), '响应字段 credentials.password 超出长度限制'],
    ['a number as password', answer('u', 123), '响应字段 credentials.password 类型无效'],
    ['version 0', answer('u', 'p', 0), '响应字段 credentialVersion 数值无效'],
    ['version above 32 bits', answer('u', 'p', 4_294_967_296), '响应字段 credentialVersion 数值无效'],
    ['a fractional version', answer('u', 'p', 1.5), '响应字段 credentialVersion 数值无效'],
    ['no version', { credentials: { username: 'u', password: 'p' } }, '响应字段 credentialVersion 缺失'],
  ])('%s', (_case, raw, message) => {
    if (message === null) {
      const decoded = decodePaiCredentials(raw);
      const source = raw as ReturnType<typeof answer>;
      expect(decoded).toEqual({ ...source.credentials, credentialVersion: source.credentialVersion });
    } else {
      expect(() => decodePaiCredentials(raw)).toThrow(expect.objectContaining({ code: 'bad_response', message }));
    }
  });
});

describe('requestPaiCredentials', () => {
  const json = (body: unknown, status = 200, type = 'application/json; charset=utf-8') =>
    new Response(JSON.stringify(body), { status, headers: { 'Content-Type': type } });

  it('posts an empty object without caching, cookies, redirects or referrer', async () => {
    let seen: { input: string; init: RequestInit } | undefined;
    const controller = new AbortController();
    const result = await requestPaiCredentials({
      signal: controller.signal,
      fetch: async (input, init) => {
        seen = { input, init };
        return json(answer('nivra_bj_zhangwei', 'pw', 3));
      },
    });
    expect(result).toEqual({ username: 'nivra_bj_zhangwei', password: 'pw', credentialVersion: 3 });
    expect(seen?.input).toMatch(/\/app\/v1\/nivra\/integrations\/pai\/credentials$/);
    expect(seen?.init).toMatchObject({
      method: 'POST',
      body: '{}',
      cache: 'no-store',
      credentials: 'omit',
      redirect: 'error',
      referrerPolicy: 'no-referrer',
      signal: controller.signal,
      headers: { Accept: 'application/json', 'Cache-Control': 'no-store', 'Content-Type': 'application/json', Pragma: 'no-cache' },
    });
  });

  it.each([
    ['not configured', json({ error: { code: 'pai_credentials_not_configured', message: '当前员工尚未开通派设计账号，请在窗口中手动登录' } }, 404), 'pai_credentials_not_configured', '当前员工尚未开通派设计账号，请在窗口中手动登录'],
    ['a gateway failure without a body', new Response('', { status: 502 }), 'service_unavailable', '派设计账号服务暂时不可用'],
    ['HTML instead of JSON', new Response('<html>', { status: 200, headers: { 'Content-Type': 'text/html' } }), 'bad_response', '派设计账号服务响应格式无效'],
    ['broken JSON', new Response('{', { status: 200, headers: { 'Content-Type': 'application/json' } }), 'bad_response', '派设计账号响应不是有效 JSON'],
    ['an answer over 8 KiB', json({ pad: 'x'.repeat(9000) }), 'response_too_large', undefined],
  ])('%s', async (_case, response, code, message) => {
    const failure = requestPaiCredentials({ fetch: async () => response });
    await expect(failure).rejects.toMatchObject({ code, ...(message ? { message } : {}) });
  });
});

describe('shouldUseManualPaiLogin', () => {
  it.each([
    [new ServiceError('pai_credentials_not_configured', 'x'), true],
    [new ServiceError('pai_credentials_unavailable', 'x'), true],
    [new ServiceError('service_unavailable', 'x'), false],
    [Object.assign(new Error('x'), { code: 'pai_credentials_not_configured' }), false],
    [null, false],
  ])('%#', (error, expected) => {
    expect(shouldUseManualPaiLogin(error)).toBe(expected);
  });
});
