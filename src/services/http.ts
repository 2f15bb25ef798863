// HTTP helpers shared by the network services: deadlines combined with the caller's
// cancellation, mapping of network failures, size-limited body reading and the mapping of a
// gateway's error response.

import { ServiceError, isAbortError } from './errors';

export interface RequestAbortContext {
  /** Aborts when the caller's signal aborts or the deadline passes. */
  readonly signal: AbortSignal;
  /** True once the deadline passed (and was the reason of the abort). */
  timedOut(): boolean;
  /** Clears the timer and the listener on the caller's signal; call it in a finally step. */
  cleanup(): void;
}

function timeoutException(): Error {
  if (typeof DOMException !== 'undefined') return new DOMException('Request timed out', 'TimeoutError') as unknown as Error;
  const error = new Error('Request timed out');
  error.name = 'TimeoutError';
  return error;
}

export function createRequestAbortContext(timeoutMs: number, externalSignal?: AbortSignal | null): RequestAbortContext {
  const controller = new AbortController();
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const forward = () => controller.abort(externalSignal?.reason);

  if (externalSignal?.aborted) {
    controller.abort(externalSignal.reason);
  } else {
    externalSignal?.addEventListener('abort', forward, { once: true });
    timer = setTimeout(() => {
      timer = undefined;
      if (controller.signal.aborted) return;
      timedOut = true;
      controller.abort(timeoutException());
    }, timeoutMs);
  }

  return {
    signal: controller.signal,
    timedOut: () => timedOut,
    cleanup() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      externalSignal?.removeEventListener('abort', forward);
    },
  };
}

/** Turns a failure of a request into a `ServiceError`; the first matching rule wins. */
export function mapNetworkError(
  error: unknown,
  context: Pick<RequestAbortContext, 'signal' | 'timedOut'> | null | undefined,
  fallbackMessage: string,
): ServiceError {
  if (context?.timedOut()) return new ServiceError('timeout', '请求超时，请稍后重试', { retryable: true, cause: error });
  if (context?.signal.aborted || isAbortError(error)) return new ServiceError('aborted', '请求已取消', { cause: error });
  if (error instanceof ServiceError) return error;
  return new ServiceError('service_unavailable', fallbackMessage, { retryable: true, cause: error });
}

function tooLarge(): ServiceError {
  return new ServiceError('response_too_large', '服务响应超过大小限制');
}

function asBytes(chunk: unknown): Uint8Array {
  if (chunk instanceof Uint8Array) return chunk;
  if (ArrayBuffer.isView(chunk)) return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk);
  throw new ServiceError('bad_response', '服务响应不是有效的数据流');
}

/**
 * Hands every chunk of the body to `accept`, refused with "response_too_large" as soon as the
 * body is known to exceed `maximumBytes`: from the Content-Length header before reading, or in
 * the chunk that crosses the limit, which cancels the stream.
 */
async function readBodyChunks(response: Response, maximumBytes: number, accept: (chunk: Uint8Array) => void): Promise<number> {
  const declared = response.headers.get('content-length');
  if (declared !== null && declared.trim() !== '') {
    const length = Number(declared);
    if (Number.isFinite(length) && length > maximumBytes) {
      await response.body?.cancel().catch(() => {});
      throw tooLarge();
    }
  }

  const body = response.body;
  if (!body) {
    const whole = new Uint8Array(await response.arrayBuffer());
    if (whole.byteLength > maximumBytes) throw tooLarge();
    accept(whole);
    return whole.byteLength;
  }

  const reader = body.getReader();
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const chunk = asBytes(value);
      total += chunk.byteLength;
      if (total > maximumBytes) {
        await reader.cancel().catch(() => {});
        throw tooLarge();
      }
      accept(chunk);
    }
  } catch (error) {
    // A chunk that is not valid text ends the read like a broken stream.
    if (error instanceof ServiceError && error.code === 'bad_response') await reader.cancel().catch(() => {});
    throw error;
  } finally {
    reader.releaseLock();
  }
  return total;
}

/** The body's declared length when it is a whole number within `maximumBytes`, else null. */
function declaredLength(response: Response, maximumBytes: number): number | null {
  const declared = response.headers.get('content-length');
  if (declared === null || !/^\s*\d+\s*$/.test(declared)) return null;
  const length = Number(declared);
  return length <= maximumBytes ? length : null;
}

/**
 * The body as bytes, within `maximumBytes` (see `readBodyChunks`). With a declared length each
 * chunk is copied into one buffer of that length as it arrives and dropped, so the engine frees
 * it in its next young-generation collection; chunks kept until the end outlive those
 * collections (their own allocation starts them) and stay until a full one.
 */
export async function readResponseBytes(response: Response, maximumBytes: number): Promise<Uint8Array> {
  const length = declaredLength(response, maximumBytes);
  let filled: Uint8Array | null = length !== null && length > 0 ? new Uint8Array(length) : null;
  let offset = 0;
  const chunks: Uint8Array[] = [];
  const total = await readBodyChunks(response, maximumBytes, (chunk) => {
    if (filled && offset + chunk.byteLength <= filled.byteLength) {
      filled.set(chunk, offset);
      offset += chunk.byteLength;
      return;
    }
    // More than declared: collect the rest as it comes.
    if (filled) chunks.push(filled.subarray(0, offset));
    filled = null;
    chunks.push(chunk);
  });
  if (filled) return offset === filled.byteLength ? filled : filled.subarray(0, offset);
  if (chunks.length === 1 && chunks[0]?.byteLength === total) return chunks[0];
  const joined = new Uint8Array(total);
  let position = 0;
  for (const chunk of chunks) {
    joined.set(chunk, position);
    position += chunk.byteLength;
  }
  return joined;
}

function notUtf8(cause: unknown): ServiceError {
  return new ServiceError('bad_response', '服务响应不是有效的 UTF-8 文本', { cause });
}

/**
 * The body as strict UTF-8 text, within `maximumBytes`. Each chunk is decoded as it arrives, so
 * decoding overlaps the transfer and no joined copy of the bytes is ever made.
 */
export async function readResponseText(response: Response, maximumBytes: number): Promise<string> {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const parts: string[] = [];
  await readBodyChunks(response, maximumBytes, (chunk) => {
    try {
      parts.push(decoder.decode(chunk, { stream: true }));
    } catch (error) {
      throw notUtf8(error);
    }
  });
  try {
    parts.push(decoder.decode());
  } catch (error) {
    throw notUtf8(error);
  }
  return parts.join('');
}

const GATEWAY_ERROR_BODY_LIMIT = 64 * 1024;

interface GatewayErrorDetails {
  code?: string;
  message?: string;
  retryable?: boolean;
  retryAfterSeconds?: number;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

async function gatewayErrorDetails(response: Response): Promise<GatewayErrorDetails> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(await readResponseText(response, GATEWAY_ERROR_BODY_LIMIT));
  } catch {
    // Not JSON (an intermediary may have answered with HTML): the status decides.
    return {};
  }
  if (!isObject(parsed)) return {};
  const source = isObject(parsed.error) ? parsed.error : parsed;
  const details: GatewayErrorDetails = {};
  if (typeof source.code === 'string' && source.code.trim() !== '') details.code = source.code;
  if (typeof source.message === 'string') details.message = source.message;
  if (typeof source.retryable === 'boolean') details.retryable = source.retryable;
  if (typeof source.retryAfterSeconds === 'number' && Number.isFinite(source.retryAfterSeconds)) {
    details.retryAfterSeconds = source.retryAfterSeconds;
  }
  return details;
}

function retryAfterHeader(response: Response): number | undefined {
  const header = response.headers.get('retry-after');
  if (header === null || header.trim() === '') return undefined;
  const seconds = Number(header);
  return Number.isFinite(seconds) ? seconds : undefined;
}

/** The `ServiceError` for a gateway response that is not a success. */
export async function gatewayHttpError(response: Response, fallbackMessage: string): Promise<ServiceError> {
  const details = await gatewayErrorDetails(response);
  const status = response.status;

  let code: string;
  if (status === 400) code = 'invalid_request';
  else if (status === 401 || status === 403) code = 'authentication_failed';
  else if (status === 404) code = details.code ?? 'camera_not_found';
  else if (status === 408 || status === 504) code = 'timeout';
  else if (status === 429) code = 'rate_limited';
  else code = details.code ?? 'service_unavailable';

  const message = details.message?.trim() || fallbackMessage;
  const retryable = details.retryable ?? (status === 408 || status === 429 || status >= 500);
  const retryAfterSeconds = details.retryAfterSeconds ?? retryAfterHeader(response);
  return new ServiceError(code, message, { status, retryable, retryAfterSeconds });
}
