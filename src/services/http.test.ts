import { afterEach, describe, expect, it, vi } from 'vitest';
import { ServiceError } from './errors';
import { createRequestAbortContext, gatewayHttpError, mapNetworkError, readResponseBytes, readResponseText } from './http';

afterEach(() => {
  vi.useRealTimers();
});

const encoder = new TextEncoder();

/** A response streaming `chunks` one per read, counting reads and noting a cancellation. */
function streamed(chunks: Array<string | Uint8Array>, headers: Record<string, string> = {}) {
  const stats = { pulled: 0, cancelled: false };
  const body = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        const chunk = chunks[stats.pulled];
        if (chunk === undefined) {
          controller.close();
          return;
        }
        stats.pulled += 1;
        controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
      },
      cancel() {
        stats.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  return { response: new Response(body, { headers }), stats };
}

describe('createRequestAbortContext', () => {
  it('aborts with a timeout exception and reports the timeout once the deadline passes', () => {
    vi.useFakeTimers();
    const context = createRequestAbortContext(1_000);
    vi.advanceTimersByTime(999);
    expect([context.signal.aborted, context.timedOut()]).toEqual([false, false]);
    vi.advanceTimersByTime(1);
    expect([context.signal.aborted, context.timedOut()]).toEqual([true, true]);
    expect(context.signal.reason).toMatchObject({ name: 'TimeoutError', message: 'Request timed out' });
    context.cleanup();
  });

  it('aborts at once with the reason of an external signal that is already aborted, and never times out', () => {
    vi.useFakeTimers();
    const external = new AbortController();
    external.abort('gone');
    const context = createRequestAbortContext(10, external.signal);
    expect([context.signal.aborted, context.signal.reason]).toEqual([true, 'gone']);
    vi.advanceTimersByTime(100);
    expect(context.timedOut()).toBe(false);
    expect(mapNetworkError(new DOMException('x', 'AbortError'), context, '失败').code).toBe('aborted');
  });

  it('follows a later external abort, and after cleanup neither the timer nor the external signal acts', () => {
    vi.useFakeTimers();
    const external = new AbortController();
    const followed = createRequestAbortContext(1_000, external.signal);
    external.abort('stop');
    expect([followed.signal.aborted, followed.signal.reason, followed.timedOut()]).toEqual([true, 'stop', false]);
    followed.cleanup();

    const other = new AbortController();
    const released = createRequestAbortContext(1_000, other.signal);
    released.cleanup();
    other.abort();
    vi.advanceTimersByTime(5_000);
    expect([released.signal.aborted, released.timedOut()]).toEqual([false, false]);
  });
});

describe('mapNetworkError', () => {
  const existing = new ServiceError('rate_limited', '请求过于频繁');
  const aborted = () => {
    const controller = new AbortController();
    controller.abort();
    return { signal: controller.signal, timedOut: () => false };
  };
  const timedOut = () => ({ ...aborted(), timedOut: () => true });
  const idle = () => ({ signal: new AbortController().signal, timedOut: () => false });

  it.each([
    ['a timed-out context wins over everything', timedOut, existing, { code: 'timeout', message: '请求超时，请稍后重试', retryable: true }],
    ['an aborted signal', aborted, new TypeError('Load failed'), { code: 'aborted', message: '请求已取消', retryable: false }],
    ['an abort error', idle, new DOMException('The operation was aborted.', 'AbortError'), { code: 'aborted', message: '请求已取消' }],
    ['an abort error without a context', () => null, Object.assign(new Error('x'), { name: 'AbortError' }), { code: 'aborted' }],
    ['a ServiceError passes through', idle, existing, { code: 'rate_limited', message: '请求过于频繁' }],
    ['anything else', idle, new TypeError('Failed to fetch'), { code: 'service_unavailable', message: '目录暂时无法载入', retryable: true }],
  ])('%s', (_case, context, error, expected) => {
    const mapped = mapNetworkError(error, context(), '目录暂时无法载入');
    expect(mapped).toBeInstanceOf(ServiceError);
    expect(mapped).toMatchObject(expected);
    if (expected.code !== 'rate_limited') expect(mapped.cause).toBe(error);
  });
});

describe('readResponseBytes', () => {
  it.each([
    ['equal to the limit is read', '10', true],
    ['one byte over the limit is refused before reading', '11', false],
    ['not a number is ignored', '10, 10', true],
  ])('a Content-Length %s', async (_case, length, accepted) => {
    const { response, stats } = streamed(['01234', '56789'], { 'Content-Length': length });
    const result = readResponseBytes(response, 10);
    if (accepted) {
      expect(new TextDecoder().decode(await result)).toBe('0123456789');
    } else {
      await expect(result).rejects.toMatchObject({ code: 'response_too_large', message: '服务响应超过大小限制' });
      expect(stats.pulled).toBe(0);
      expect(stats.cancelled).toBe(true);
    }
  });

  it.each([
    ['reaches the limit exactly', ['aaaa', 'bbbb', 'cc'], 10, 3, null],
    ['crosses the limit', ['aaaa', 'bbbb', 'cccc', 'dddd'], 10, 3, 'response_too_large'],
    ['crosses the limit in its first chunk', ['aaaaaaaaaaaa', 'bb'], 10, 1, 'response_too_large'],
  ])('a stream without Content-Length that %s is cut in the crossing chunk', async (_case, chunks, limit, pulledChunks, code) => {
    const { response, stats } = streamed(chunks);
    const result = readResponseBytes(response, limit);
    if (code === null) {
      const bytes = await result;
      expect([bytes.byteLength, new TextDecoder().decode(bytes)]).toEqual([10, 'aaaabbbbcc']);
    } else {
      await expect(result).rejects.toMatchObject({ code });
      expect(stats.cancelled).toBe(true);
    }
    expect(stats.pulled).toBe(pulledChunks);
    expect(response.body?.locked).toBe(false);
  });

  it.each([
    ['as declared', ['0123', '4567', '89'], '10', '0123456789'],
    ['shorter than declared', ['0123', '45'], '10', '012345'],
    ['longer than declared', ['0123', '4567', '89'], '6', '0123456789'],
    ['declared empty but not', ['01'], '0', '01'],
  ])('reads a body %s whole and in order', async (_case, chunks, length, text) => {
    const { response } = streamed(chunks, { 'Content-Length': length });
    expect(new TextDecoder().decode(await readResponseBytes(response, 10))).toBe(text);
  });

  it('releases the reader when the stream fails, and passes the failure on', async () => {
    const failure = new TypeError('network connection was lost');
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        controller.error(failure);
      },
    });
    const response = new Response(body);
    await expect(readResponseBytes(response, 100)).rejects.toBe(failure);
    expect(response.body?.locked).toBe(false);
  });

  it('reads a body without a stream whole and applies the same limit', async () => {
    const whole = (text: string) =>
      ({ headers: new Headers(), body: null, arrayBuffer: async () => encoder.encode(text).buffer }) as unknown as Response;
    expect(new TextDecoder().decode(await readResponseBytes(whole('abc'), 3))).toBe('abc');
    await expect(readResponseBytes(whole('abcd'), 3)).rejects.toMatchObject({ code: 'response_too_large' });
  });
});

describe('readResponseText', () => {
  it('decodes UTF-8 whose characters are split between chunks', async () => {
    const bytes = encoder.encode('尼芙拉');
    const { response } = streamed([bytes.slice(0, 4), bytes.slice(4)]);
    await expect(readResponseText(response, 100)).resolves.toBe('尼芙拉');
  });

  it.each([
    ['a lone continuation byte', [0x61, 0x80]],
    ['a truncated sequence', [0xe5, 0xb0]],
    ['an overlong encoding', [0xc0, 0xaf]],
  ])('refuses %s as "bad_response"', async (_case, bytes) => {
    const { response } = streamed([new Uint8Array(bytes)]);
    await expect(readResponseText(response, 100)).rejects.toMatchObject({
      code: 'bad_response',
      message: '服务响应不是有效的 UTF-8 文本',
    });
  });
});

describe('readResponseText while the body streams in', () => {
  it('stops reading and cancels the stream at the first chunk that is not UTF-8', async () => {
    const { response, stats } = streamed([new Uint8Array([0x61, 0xff]), 'bbbb', 'cccc']);
    await expect(readResponseText(response, 100)).rejects.toMatchObject({ code: 'bad_response' });
    expect(stats.pulled).toBe(1);
    expect(stats.cancelled).toBe(true);
    expect(response.body?.locked).toBe(false);
  });

  it.each([
    ['at the limit exactly', ['尼芙', '拉'], 9, '尼芙拉'],
    ['one byte over the limit', ['尼芙', '拉!'], 9, null],
  ])('applies the byte limit %s', async (_case, chunks, limit, expected) => {
    const { response } = streamed(chunks);
    const result = readResponseText(response, limit);
    if (expected === null) await expect(result).rejects.toMatchObject({ code: 'response_too_large' });
    else await expect(result).resolves.toBe(expected);
  });
});

describe('gatewayHttpError', () => {
  const json = (value: unknown) => JSON.stringify(value);
  const html = '<html><body><h1>502 Bad Gateway</h1></body></html>';

  it.each([
    ['404 with an error object', 404, json({ error: { code: 'camera_offline', message: ' 摄像头已离线 ' } }), {},
      { code: 'camera_offline', message: '摄像头已离线', retryable: false }],
    ['404 with an HTML body', 404, '<html>Not Found</html>', {}, { code: 'camera_not_found', message: '服务暂时不可用' }],
    ['404 with details at the top level', 404, json({ code: 'session_missing', message: '会话不存在' }), {},
      { code: 'session_missing', message: '会话不存在' }],
    ['400', 400, json({ code: 'bad_camera' }), {}, { code: 'invalid_request', retryable: false }],
    ['400 that says it may be retried', 400, json({ error: { retryable: true } }), {}, { code: 'invalid_request', retryable: true }],
    ['401', 401, '', {}, { code: 'authentication_failed', retryable: false }],
    ['403 with a body code', 403, json({ code: 'forbidden_dealer' }), {}, { code: 'authentication_failed' }],
    ['408', 408, '', {}, { code: 'timeout', retryable: true }],
    ['504 through a proxy', 504, html, {}, { code: 'timeout', retryable: true }],
    ['429 with Retry-After', 429, '', { 'Retry-After': '7' }, { code: 'rate_limited', retryable: true, retryAfterSeconds: 7 }],
    ['503 with Retry-After 30', 503, html, { 'Retry-After': '30' }, { code: 'service_unavailable', retryable: true, retryAfterSeconds: 30 }],
    ['500 with a body code', 500, json({ error: { code: 'knowledge_index_missing', retryable: false } }), {},
      { code: 'knowledge_index_missing', retryable: false }],
    ['409 without details', 409, '', {}, { code: 'service_unavailable', retryable: false }],
    ['a body hint that wins over the header', 503, json({ retryAfterSeconds: 5 }), { 'Retry-After': '30' }, { retryAfterSeconds: 5 }],
    ['a Retry-After date', 503, '', { 'Retry-After': 'Wed, 21 Oct 2026 07:28:00 GMT' }, { retryAfterSeconds: undefined }],
    ['an empty Retry-After', 503, '', { 'Retry-After': ' ' }, { retryAfterSeconds: undefined }],
    ['members of the wrong types', 500, json({ error: { code: 7, message: ['x'], retryable: 'no', retryAfterSeconds: '9' } }), {},
      { code: 'service_unavailable', message: '服务暂时不可用', retryable: true, retryAfterSeconds: undefined }],
    ['a blank message and code', 404, json({ error: { code: ' ', message: '   ' } }), {}, { code: 'camera_not_found', message: '服务暂时不可用' }],
    ['an error member that is not an object', 404, json({ error: 'nope', code: 'top_code' }), {}, { code: 'top_code' }],
    ['a JSON array', 404, json([{ code: 'x' }]), {}, { code: 'camera_not_found' }],
    ['a body over 64 KiB', 404, json({ code: 'too_big', message: 'x'.repeat(64 * 1024) }), {}, { code: 'camera_not_found', message: '服务暂时不可用' }],
  ])('%s', async (_case, status, body, headers, expected) => {
    const error = await gatewayHttpError(new Response(body === '' ? null : body, { status, headers }), '服务暂时不可用');
    expect(error).toBeInstanceOf(ServiceError);
    expect(error).toMatchObject({ status, ...expected });
  });

  it('still maps by status when the body was already read', async () => {
    const response = new Response(JSON.stringify({ code: 'x' }), { status: 502 });
    await response.text();
    await expect(gatewayHttpError(response, '服务暂时不可用')).resolves.toMatchObject({ code: 'service_unavailable', retryable: true });
  });
});
