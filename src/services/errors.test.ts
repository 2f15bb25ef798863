// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ServiceError, isAbortError } from './errors';

describe('ServiceError', () => {
  it('carries code, message and the optional details, not retryable unless told', () => {
    const cause = new TypeError('Failed to fetch');
    const full = new ServiceError('rate_limited', '请求过于频繁', { status: 429, retryable: true, retryAfterSeconds: 30, cause });
    expect(full).toBeInstanceOf(Error);
    expect({ ...full, name: full.name, message: full.message, cause: full.cause }).toEqual({
      name: 'ServiceError',
      code: 'rate_limited',
      message: '请求过于频繁',
      status: 429,
      retryable: true,
      retryAfterSeconds: 30,
      cause,
    });
    const bare = new ServiceError('pai_credentials_unavailable', '账号暂不可用');
    expect([bare.retryable, bare.status, bare.retryAfterSeconds, 'cause' in bare]).toEqual([false, undefined, undefined, false]);
  });
});

describe('isAbortError', () => {
  it.each([
    [new DOMException('x', 'AbortError'), true],
    [Object.assign(new Error('x'), { name: 'AbortError' }), true],
    [new DOMException('Request timed out', 'TimeoutError'), false],
    [new TypeError('Failed to fetch'), false],
    ['AbortError', false],
    [{ name: 'AbortError' }, false],
    [null, false],
  ])('%o → %s', (error, expected) => {
    expect(isAbortError(error)).toBe(expected);
  });
});
