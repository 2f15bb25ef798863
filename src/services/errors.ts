// The one error type of the UI's services. Pages show `message` unchanged, so it is always a
// Chinese sentence meant for the user; `code` is what callers branch on.

/** Codes that the services themselves raise. Servers may add their own codes. */
export type ServiceErrorCode =
  | 'aborted'
  | 'authentication_failed'
  | 'bad_response'
  | 'camera_not_found'
  | 'invalid_configuration'
  | 'invalid_request'
  | 'malformed_stream'
  | 'offline'
  | 'rate_limited'
  | 'remote_error'
  | 'response_too_large'
  | 'service_unavailable'
  | 'timeout'
  | 'token_expired'
  | 'unsupported_schema'
  | 'untrusted_url';

export interface ServiceErrorOptions {
  status?: number | undefined;
  retryable?: boolean | undefined;
  retryAfterSeconds?: number | undefined;
  cause?: unknown;
}

export class ServiceError extends Error {
  override readonly name = 'ServiceError';
  /** A well-known code, or a service-specific code taken from a server response. */
  readonly code: ServiceErrorCode | (string & {});
  /** HTTP status when the error comes from a response. */
  readonly status: number | undefined;
  /** Whether trying again may help. */
  readonly retryable: boolean;
  /** The server's hint how long to wait before trying again. */
  readonly retryAfterSeconds: number | undefined;

  constructor(code: ServiceErrorCode | (string & {}), message: string, options: ServiceErrorOptions = {}) {
    super(message, 'cause' in options && options.cause !== undefined ? { cause: options.cause } : undefined);
    this.code = code;
    this.status = options.status;
    this.retryable = options.retryable ?? false;
    this.retryAfterSeconds = options.retryAfterSeconds;
  }
}

/**
 * True for a cancellation: a DOM exception or an error named "AbortError". Checked by name, since
 * the web view, workers and test environments each have their own DOMException class.
 */
export function isAbortError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const isErrorLike = error instanceof Error || (typeof DOMException !== 'undefined' && error instanceof DOMException);
  const name = (error as { name?: unknown }).name;
  return name === 'AbortError' && (isErrorLike || typeof (error as { message?: unknown }).message === 'string');
}
