// Document files of the library. Public documents lie in a public folder of the content CDN and are
// fetched without any credential; member-only documents are private assets of the app API released
// one at a time through a short-lived download ticket. Both fetchers return the whole file as a
// blob within a size limit, after checking its type; every failure is an error with a Chinese
// message (callers show their own text on any failure).

import { ServiceError, isAbortError } from './errors';
import { createRequestAbortContext, readResponseBytes } from './http';
import { hostAwareFetch } from './runtime';
import { NIVRA_STATIC_ORIGIN } from './trustedUrls';
import { isJsonObject } from './validation';
import { authenticatedAppFetch, currentAppSession, nivraAppApiUrl, type AppSession } from './appAuth';

export type PublicDocumentUrlKind = 'pdf' | 'directory';

const MiB = 1024 * 1024;

export const PUBLIC_DOCUMENT_PDF_PREFIX = '/nivra/app-content/media/public/';
export const PUBLIC_DOCUMENT_DIRECTORY_PREFIX = '/nivra/app-content/';
export const MEMBER_MEDIA_PREFIX = '/nivra/app-content/media/member/';
/** Default limit of a PDF document. */
export const CONTENT_PDF_MAX_BYTES = 100 * MiB;
/** Limit callers use for one page image of a private bundle. */
export const CONTENT_PAGE_IMAGE_MAX_BYTES = 30 * MiB;

const DOWNLOAD_TIMEOUT_MS = 60_000;
const AUTHORIZE_TIMEOUT_MS = 20_000;
const AUTHORIZATION_BODY_LIMIT = 64 * 1024;

const TEXT = {
  publicUrlRefused: '资料文件地址不在公开 OSS 范围内',
  publicUnavailable: '资料文件暂时无法读取',
  publicRedirected: '资料下载跳转到了不可信地址',
  notPdf: '资料文件不是 PDF',
  tooLarge: '资料文件超过允许大小',
  notPdfContent: '资料文件内容不是 PDF',
  assetIdInvalid: '私有资源标识无效',
  signInRequired: '请登录后查看此资料',
  accountChanged: '登录状态已变化，资料已关闭',
  notAuthorized: '当前无权读取此资料',
  authorizationInvalid: '私有资源授权地址无效',
  privateUnavailable: '受保护资料暂时无法读取',
  privateWrongType: '受保护资料格式不正确',
} as const;

const ENCODED_SEPARATOR_OR_DOT = /%(?:2e|2f|5c)/i;
const ASSET_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const PDF_SIGNATURE = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"

function fail(message: string, cause?: unknown, code = 'service_unavailable'): ServiceError {
  return new ServiceError(code, message, cause === undefined ? {} : { cause });
}

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/**
 * The rule for public document URLs on a given CDN origin: https on exactly that origin, without
 * credentials, query or fragment, and no encoded dot, slash or backslash in the path. A "pdf" lies
 * in the public media folder and ends in ".pdf"; a "directory" lies anywhere below the application
 * content except the member media folder.
 */
export function createPublicDocumentUrlRule(cdnOrigin: string): (raw: unknown, kind: PublicDocumentUrlKind) => URL | null {
  const origin = new URL(cdnOrigin).origin;
  return (raw, kind) => {
    if (typeof raw !== 'string') return null;
    const url = parse(raw);
    if (!url || url.protocol !== 'https:' || url.origin !== origin) return null;
    // An empty query or fragment ("…?", "…#") leaves `search`/`hash` empty, so the text decides.
    if (url.username !== '' || url.password !== '' || raw.includes('?') || raw.includes('#')) return null;
    const path = url.pathname;
    if (ENCODED_SEPARATOR_OR_DOT.test(path)) return null;
    if (kind === 'pdf') return path.startsWith(PUBLIC_DOCUMENT_PDF_PREFIX) && path.toLowerCase().endsWith('.pdf') ? url : null;
    return path.startsWith(PUBLIC_DOCUMENT_DIRECTORY_PREFIX) && !path.startsWith(MEMBER_MEDIA_PREFIX) ? url : null;
  };
}

/** A public document URL of the build's content CDN, or null. */
export const trustedPublicDocumentUrl = createPublicDocumentUrlRule(NIVRA_STATIC_ORIGIN);

/** The media type of a Content-Type header: before any ";", trimmed, lower case ("" when absent). */
function mediaType(response: Response): string {
  return (response.headers.get('content-type') ?? '').split(';', 1)[0]?.trim().toLowerCase() ?? '';
}

/** The body within the limit (declared length before reading, running total while reading), with this service's message. */
async function readLimited(response: Response, maximumBytes: number): Promise<Uint8Array> {
  try {
    return await readResponseBytes(response, maximumBytes);
  } catch (error) {
    if (error instanceof ServiceError && error.code === 'response_too_large') throw fail(TEXT.tooLarge, error, 'response_too_large');
    throw error;
  }
}

/** Transport failures get the step's message; cancellations and timeouts stay the transport's own errors. */
function transportFailure(error: unknown, signal: AbortSignal, message: string): unknown {
  if (signal.aborted || isAbortError(error)) return error;
  if (error instanceof TypeError) return fail(message, error);
  return error;
}

function blobPart(bytes: Uint8Array): ArrayBuffer {
  // A view over a larger buffer would otherwise carry the rest of that buffer into the blob.
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength && bytes.buffer instanceof ArrayBuffer) return bytes.buffer;
  return bytes.slice().buffer as ArrayBuffer;
}

/** A public PDF of the content CDN, fetched without any credential, referrer or redirect. */
export async function fetchPublicContentPDF(raw: string, maximumBytes: number = CONTENT_PDF_MAX_BYTES): Promise<Blob> {
  const url = trustedPublicDocumentUrl(raw, 'pdf');
  if (!url) throw fail(TEXT.publicUrlRefused, undefined, 'untrusted_url');

  const abort = createRequestAbortContext(DOWNLOAD_TIMEOUT_MS);
  try {
    let response: Response;
    try {
      response = await hostAwareFetch(url.href, {
        method: 'GET',
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
        redirect: 'error',
        signal: abort.signal,
      });
    } catch (error) {
      throw transportFailure(error, abort.signal, TEXT.publicUnavailable);
    }
    if (!response.ok || !response.body) {
      await response.body?.cancel().catch(() => {});
      throw fail(TEXT.publicUnavailable);
    }
    // A transport that does not report the final URL made no redirect (they are refused above).
    if (!trustedPublicDocumentUrl(response.url || url.href, 'pdf')) {
      await response.body.cancel().catch(() => {});
      throw fail(TEXT.publicRedirected, undefined, 'untrusted_url');
    }
    if (mediaType(response) !== 'application/pdf') {
      await response.body.cancel().catch(() => {});
      throw fail(TEXT.notPdf, undefined, 'bad_response');
    }
    const bytes = await readLimited(response, maximumBytes);
    if (bytes.byteLength < PDF_SIGNATURE.length || PDF_SIGNATURE.some((byte, index) => bytes[index] !== byte)) {
      throw fail(TEXT.notPdfContent, undefined, 'bad_response');
    }
    return new Blob([blobPart(bytes)], { type: 'application/pdf' });
  } finally {
    abort.cleanup();
  }
}

interface AccountIds {
  readonly userId: string;
  readonly tenantId: string;
  readonly dealerId: string;
}

function accountIds(session: AppSession | null | undefined): AccountIds | null {
  const user = session?.user as Record<string, unknown> | undefined;
  if (!user) return null;
  const text = (value: unknown) => ((typeof value === 'number' && Number.isFinite(value)) || (typeof value === 'string' && value !== '') ? String(value) : null);
  const userId = text(user.userId);
  const tenantId = text(user.tenantId);
  const dealerId = text(user.dealerId);
  return userId !== null && tenantId !== null && dealerId !== null ? { userId, tenantId, dealerId } : null;
}

/** Fails unless the session still belongs to the account that asked for the asset. */
function ensureSameAccount(expected: AccountIds): void {
  const current = accountIds(currentAppSession());
  if (!current || current.userId !== expected.userId || current.tenantId !== expected.tenantId || current.dealerId !== expected.dealerId) {
    throw fail(TEXT.accountChanged, undefined, 'authentication_failed');
  }
}

/** The download URL of an authorization answer when it is exactly this asset's ticketed route. */
function authorizedDownloadUrl(answer: unknown, assetId: string): URL | null {
  if (!isJsonObject(answer)) return null;
  const { url: raw, assetId: answeredId } = answer;
  if (answeredId !== assetId || typeof raw !== 'string') return null;
  const url = parse(raw);
  if (!url) return null;
  const root = new URL(String(nivraAppApiUrl('')));
  if (url.origin !== root.origin || url.pathname !== `${root.pathname}content/assets/${assetId}/download`) return null;
  if (url.username !== '' || url.password !== '' || raw.includes('#')) return null;
  return (url.searchParams.get('ticket') ?? '') !== '' ? url : null;
}

/**
 * A member-only asset: authorized with the account's access token, then downloaded from its
 * ticketed route with the plain transport, so the access token never travels to the download
 * (or to object storage behind a redirect). Each step checks that the same account is still
 * signed in. An empty `mimeType` skips the type check.
 */
export async function fetchPrivateContentAsset(assetId: string, mimeType: string, maximumBytes: number): Promise<Blob> {
  if (typeof assetId !== 'string' || !ASSET_ID.test(assetId)) throw fail(TEXT.assetIdInvalid, undefined, 'invalid_request');
  const account = accountIds(currentAppSession());
  if (!account) throw fail(TEXT.signInRequired, undefined, 'authentication_failed');

  let downloadUrl: URL;
  const authorizing = createRequestAbortContext(AUTHORIZE_TIMEOUT_MS);
  try {
    let response: Response;
    try {
      response = await authenticatedAppFetch(nivraAppApiUrl(`content/assets/${assetId}/authorize`), {
        method: 'POST',
        headers: { Accept: 'application/json' },
        cache: 'no-store',
        credentials: 'omit',
        signal: authorizing.signal,
      });
    } catch (error) {
      throw transportFailure(error, authorizing.signal, TEXT.privateUnavailable);
    }
    if (!response.ok) {
      await response.body?.cancel().catch(() => {});
      throw fail(TEXT.notAuthorized, undefined, 'authentication_failed');
    }
    let answer: unknown = null;
    try {
      answer = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(await readResponseBytes(response, AUTHORIZATION_BODY_LIMIT))) as unknown;
    } catch (error) {
      if (authorizing.signal.aborted || isAbortError(error)) throw error;
      answer = null;
    }
    const url = authorizedDownloadUrl(answer, assetId);
    if (!url) throw fail(TEXT.authorizationInvalid, undefined, 'bad_response');
    downloadUrl = url;
  } finally {
    authorizing.cleanup();
  }
  ensureSameAccount(account);

  const downloading = createRequestAbortContext(DOWNLOAD_TIMEOUT_MS);
  try {
    let response: Response;
    try {
      response = await hostAwareFetch(downloadUrl.href, {
        method: 'GET',
        cache: 'no-store',
        credentials: 'omit',
        referrerPolicy: 'no-referrer',
        redirect: 'follow',
        signal: downloading.signal,
      });
    } catch (error) {
      throw transportFailure(error, downloading.signal, TEXT.privateUnavailable);
    }
    try {
      ensureSameAccount(account);
      if (!response.ok || !response.body) throw fail(TEXT.privateUnavailable);
      const type = mediaType(response);
      if (mimeType !== '' && type !== mimeType.toLowerCase()) throw fail(TEXT.privateWrongType, undefined, 'bad_response');
    } catch (error) {
      await response.body?.cancel().catch(() => {});
      throw error;
    }
    const bytes = await readLimited(response, maximumBytes);
    ensureSameAccount(account);
    return new Blob([blobPart(bytes)], { type: mediaType(response) || mimeType });
  } finally {
    downloading.cleanup();
  }
}
