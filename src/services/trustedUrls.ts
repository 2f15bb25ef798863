// Which URLs the UI may load media, catalogues and product images from. The brand's media all
// live on one content CDN under fixed path prefixes; everything else is refused. Every check
// returns the normalised URL or nothing, so a caller can drop one untrusted item instead of
// failing a whole catalogue. The host's own allow-lists are a second, independent barrier.
//
// Hosts are compared as whole origins: a URL is "on the CDN" only when its normalised origin
// (scheme, lower-case host and port) equals the configured CDN origin. Production origins carry
// no port, so there this means "the CDN host over https, without an explicit port".

import { BUILD_PROFILE } from '../config/buildProfile';
import { ServiceError } from './errors';

export type TrustedResourceKind =
  | 'app-content'
  | 'case-gallery-image'
  | 'case-video'
  | 'brand-video'
  | 'ai-tutorial'
  | 'material-texture'
  | 'knowledge-image';

/** The release folder of the application content on the CDN. */
export const NIVRA_CONTENT_VERSION = '2026-08-04-v1';
const CONTENT_PATH = `/nivra/app-content/${NIVRA_CONTENT_VERSION}/`;
const HALVERN_PRODUCT_CATALOG_PATH = '/nivra/product-catalog/2026-08-14-halvern-v1/';

/** Public media shared by every kind except knowledge images. */
export const SHARED_PUBLIC_MEDIA_PREFIX = '/nivra/app-content/media/public/';

/** The path prefix each kind admits on the CDN. */
export const TRUSTED_RESOURCE_PATH_PREFIXES: Readonly<Record<Exclude<TrustedResourceKind, 'knowledge-image'>, string>> = Object.freeze({
  'app-content': CONTENT_PATH,
  'case-gallery-image': '/nivra/picture-gallery/',
  'case-video': '/nivra/videos/cases/',
  'brand-video': '/nivra/videos/brand/',
  'ai-tutorial': '/nivra/videos/ai-tutorials/',
  'material-texture': '/nivra/material-textures/',
});

/** Extensions of the images inside knowledge answers. */
export const KNOWLEDGE_IMAGE_EXTENSIONS: readonly string[] = Object.freeze(['jpg', 'jpeg', 'png', 'webp', 'heic', 'heif']);

/**
 * Folders whose product images may be shown, with the extensions each admits (the first folder
 * that the path starts with decides). Master images of the product catalogues are never shown.
 */
export const PRODUCT_IMAGE_DIRECTORIES: ReadonlyArray<{ readonly directory: string; readonly extensions: readonly string[] }> = Object.freeze(
  [
    { directory: SHARED_PUBLIC_MEDIA_PREFIX, extensions: ['jpg', 'jpeg', 'png', 'webp'] },
    { directory: `${CONTENT_PATH}products/`, extensions: ['jpg', 'jpeg', 'png', 'webp'] },
    { directory: '/nivra/material-textures/2026-07-24-v1/display/', extensions: ['webp'] },
    { directory: '/nivra/material-textures/2026-07-24-v1/thumbnails/', extensions: ['webp'] },
    { directory: '/nivra/product-catalog/2026-08-10-v1/display/', extensions: ['webp'] },
    { directory: '/nivra/product-catalog/2026-08-10-v1/thumbnails/', extensions: ['webp'] },
    { directory: `${HALVERN_PRODUCT_CATALOG_PATH}display/`, extensions: ['webp'] },
    { directory: `${HALVERN_PRODUCT_CATALOG_PATH}thumbnails/`, extensions: ['webp'] },
  ].map((entry) => Object.freeze({ directory: entry.directory, extensions: Object.freeze(entry.extensions) })),
);

/** The configured outside origins the policy depends on (`scheme://host[:port]`). */
export interface TrustedUrlOrigins {
  /** The brand's content CDN. */
  readonly contentCdn: string;
  /** The object storage of the document-analysis service (images inside knowledge answers). */
  readonly documentStorage: string;
}

export interface TrustedUrlPolicy {
  /** Lower-case host name of the content CDN. */
  readonly NIVRA_STATIC_HOST: string;
  /** Normalised origin of the content CDN. */
  readonly NIVRA_STATIC_ORIGIN: string;
  readonly NIVRA_CONTENT_BASE_URL: string;
  readonly CASE_GALLERY_CATALOG_URL: string;
  readonly CASE_VIDEO_CATALOG_URL: string;
  readonly HALVERN_PRODUCT_CATALOG_BASE_URL: string;
  readonly HALVERN_PRODUCT_CATALOG_URL: string;
  /** Origins that may serve images inside knowledge answers: the CDN and the document storage. */
  readonly KNOWLEDGE_IMAGE_ORIGINS: readonly string[];
  trustedResourceUrl(rawValue: unknown, kind: TrustedResourceKind): URL | null;
  /** The text form of `trustedResourceUrl`, for decoders that keep the normalised text. */
  trustedResourceHref(rawValue: unknown, kind: TrustedResourceKind): string | null;
  trustedKnowledgeImageUrl(rawValue: unknown): string | null;
  trustedProductImageUrl(rawValue: unknown): string | null;
  isTrustedHalvernProductCatalogUrl(rawValue: unknown): boolean;
  isTrustedCatalogUrl(rawValue: unknown): boolean;
  /** Any of the brand's media on the CDN (below "/nivra/"), normalised, or null. */
  officialMediaHref(rawValue: unknown): string | null;
}

/** A configured origin, normalised: its scheme and its host with any non-default port. */
interface ConfiguredOrigin {
  readonly origin: string;
  readonly protocol: string;
  readonly host: string;
}

/** Normalises a configured origin; anything but a bare https origin is a build fault. */
function configuredOrigin(role: string, value: string): ConfiguredOrigin {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`origin setting ${role} is not a URL: ${JSON.stringify(value)}`);
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '' || url.pathname !== '/' || url.search !== '' || url.hash !== '') {
    throw new Error(`origin setting ${role} must be an https origin without path, query or credentials: ${JSON.stringify(value)}`);
  }
  return Object.freeze({ origin: url.origin, protocol: url.protocol, host: url.host });
}

/**
 * The one origin rule of every predicate: the URL's normalised origin is the configured origin.
 * For the https origins configured here, that is the same scheme and the same host and port
 * (`host` leaves out a default port, exactly as the origin does).
 */
function isOnOrigin(url: URL, origin: ConfiguredOrigin): boolean {
  return url.host === origin.host && url.protocol === origin.protocol;
}

function parse(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

// A "#" anywhere in a URL text starts its fragment, and a "?" before it starts its query, even
// when they are empty ("…#", "…?") and leave `hash`/`search` empty; so the text decides.
function hasFragment(text: string): boolean {
  return text.includes('#');
}

function hasQuery(text: string): boolean {
  const fragment = text.indexOf('#');
  const query = text.indexOf('?');
  return query >= 0 && (fragment < 0 || query < fragment);
}

/** No user name, no password, no fragment, not a folder (the port is part of the origin rule). */
function hasSafeCommonParts(url: URL, text: string, path: string = url.pathname): boolean {
  return !hasFragment(text) && !path.endsWith('/') && url.username === '' && url.password === '';
}

/** Lower-case text after the last "." of the last path segment, or null. */
function lastSegmentExtension(pathname: string): string | null {
  const segment = pathname.slice(pathname.lastIndexOf('/') + 1);
  const dot = segment.lastIndexOf('.');
  return dot < 0 ? null : segment.slice(dot + 1).toLowerCase();
}

// Characters a path keeps exactly as written through the URL parser: the unreserved ones.
const UNRESERVED = new Uint8Array(128);
for (const character of 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~') UNRESERVED[character.charCodeAt(0)] = 1;
const SLASH = 0x2f;
const DOT = 0x2e;

/**
 * Whether the path that begins with the "/" at `start` and runs to the end of `text` is one the
 * URL parser leaves exactly as written: non-empty segments of unreserved characters that do not
 * begin with "." (every dot segment does), and nothing after it ("%", "\", "?" and "#" are not
 * unreserved). One pass over character codes: far faster in the page engines than a regular
 * expression, and catalogues hold tens of thousands of these.
 */
function isPlainPath(text: string, start: number): boolean {
  let previous = SLASH;
  for (let index = start + 1; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code === SLASH) {
      if (previous === SLASH) return false;
    } else if (code >= 128 || UNRESERVED[code] === 0 || (code === DOT && previous === SLASH)) {
      return false;
    }
    previous = code;
  }
  return previous !== SLASH;
}

const TRAVERSAL_SEGMENT = /^(?:\.|\.\.|masters)$/i;
const ENCODED_SEPARATOR_OR_DOT = /%(?:2e|2f|5c)/i;

export function createTrustedUrlPolicy(origins: TrustedUrlOrigins): TrustedUrlPolicy {
  const cdnOrigin = configuredOrigin('contentCdn', origins.contentCdn);
  const storageOrigin = configuredOrigin('documentStorage', origins.documentStorage);
  const knowledgeOrigins = storageOrigin.origin === cdnOrigin.origin ? [cdnOrigin] : [cdnOrigin, storageOrigin];
  const cdnRoot = `${cdnOrigin.origin}/`;
  const contentBaseUrl = `${cdnOrigin.origin}${CONTENT_PATH}`;
  const halvernBaseUrl = `${cdnOrigin.origin}${HALVERN_PRODUCT_CATALOG_PATH}`;
  const halvernCatalogUrl = `${halvernBaseUrl}catalog.json`;

  function trustedResourceUrl(rawValue: unknown, kind: TrustedResourceKind): URL | null {
    if (typeof rawValue !== 'string') return null;
    const text = rawValue.trim();
    let url = parse(text);
    if (!url) return null;

    if (kind !== 'knowledge-image') {
      const prefix = TRUSTED_RESOURCE_PATH_PREFIXES[kind];
      if (prefix === undefined) return null;
      // Catalogues hold thousands of these, so the usual spelling skips the URL's getters: a text
      // that begins with the normalised CDN origin and "/" has exactly that authority (it ends at
      // the "/"), hence that origin and no credentials. Any other spelling is checked on the
      // parsed URL; the CDN origin is an https origin, so this also requires https.
      if (!text.startsWith(cdnRoot) && !(isOnOrigin(url, cdnOrigin) && url.username === '' && url.password === '')) return null;
      const path = url.pathname;
      if (hasFragment(text) || path.endsWith('/')) return null;
      return path.startsWith(prefix) || path.startsWith(SHARED_PUBLIC_MEDIA_PREFIX) ? url : null;
    }

    if (url.protocol === 'http:') {
      // The document-analysis storage hands out http links; the same object is served over https.
      const upgraded = new URL(url.href);
      upgraded.protocol = 'https:';
      if (isOnOrigin(upgraded, storageOrigin)) url = upgraded;
    }
    const candidate = url;
    if (candidate.protocol !== 'https:' || !knowledgeOrigins.some((origin) => isOnOrigin(candidate, origin))) return null;
    const path = candidate.pathname;
    if (!hasSafeCommonParts(candidate, text, path)) return null;
    const extension = lastSegmentExtension(path);
    return extension !== null && KNOWLEDGE_IMAGE_EXTENSIONS.includes(extension) ? candidate : null;
  }

  // Catalogues hold tens of thousands of media URLs; almost all are spelled plainly on the CDN
  // origin and are then their own normalised text, so they are decided without building a URL.
  function trustedResourceHref(rawValue: unknown, kind: TrustedResourceKind): string | null {
    if (typeof rawValue !== 'string') return null;
    if (kind !== 'knowledge-image') {
      const prefix = TRUSTED_RESOURCE_PATH_PREFIXES[kind];
      const text = rawValue.trim();
      if (prefix !== undefined && text.startsWith(cdnRoot)) {
        const pathStart = cdnRoot.length - 1;
        if (isPlainPath(text, pathStart)) {
          return text.startsWith(prefix, pathStart) || text.startsWith(SHARED_PUBLIC_MEDIA_PREFIX, pathStart) ? text : null;
        }
      }
    }
    return trustedResourceUrl(rawValue, kind)?.href ?? null;
  }

  function trustedKnowledgeImageUrl(rawValue: unknown): string | null {
    return trustedResourceUrl(rawValue, 'knowledge-image')?.href ?? null;
  }

  function trustedProductImageUrl(rawValue: unknown): string | null {
    if (typeof rawValue !== 'string') return null;
    const text = rawValue.trim();
    if (text === '' || ENCODED_SEPARATOR_OR_DOT.test(text)) return null;
    if (text.split(/[/\\]/).some((segment) => TRAVERSAL_SEGMENT.test(segment))) return null;
    const url = parse(text);
    if (!url || url.protocol !== 'https:' || !isOnOrigin(url, cdnOrigin) || !hasSafeCommonParts(url, text) || hasQuery(text)) return null;
    const entry = PRODUCT_IMAGE_DIRECTORIES.find(
      ({ directory }) => url.pathname.startsWith(directory) && url.pathname.length > directory.length,
    );
    const extension = lastSegmentExtension(url.pathname);
    return entry && extension !== null && entry.extensions.includes(extension) ? url.href : null;
  }

  function isTrustedHalvernProductCatalogUrl(rawValue: unknown): boolean {
    if (typeof rawValue !== 'string') return false;
    const text = rawValue.trim();
    const url = parse(text);
    return url !== null && url.href === halvernCatalogUrl && !hasQuery(text) && !hasFragment(text);
  }

  function isTrustedCatalogUrl(rawValue: unknown): boolean {
    return trustedResourceUrl(rawValue, 'app-content')?.pathname.endsWith('.json') ?? false;
  }

  // The looser rule of the general content (videos, brand pictures, legacy cases): anywhere below
  // "/nivra/" on the CDN, queries allowed, but never credentials, another port or a fragment.
  function officialMediaHref(rawValue: unknown): string | null {
    if (typeof rawValue !== 'string') return null;
    const text = rawValue.trim();
    const url = parse(text);
    if (!url || !isOnOrigin(url, cdnOrigin) || url.username !== '' || url.password !== '' || hasFragment(text)) return null;
    return url.pathname.startsWith('/nivra/') ? url.href : null;
  }

  return Object.freeze({
    NIVRA_STATIC_HOST: new URL(cdnOrigin.origin).hostname,
    NIVRA_STATIC_ORIGIN: cdnOrigin.origin,
    NIVRA_CONTENT_BASE_URL: contentBaseUrl,
    CASE_GALLERY_CATALOG_URL: `${contentBaseUrl}catalogs/NivraCaseGalleryCatalog.json`,
    CASE_VIDEO_CATALOG_URL: `${contentBaseUrl}catalogs/NivraCaseVideoCatalog.json`,
    HALVERN_PRODUCT_CATALOG_BASE_URL: halvernBaseUrl,
    HALVERN_PRODUCT_CATALOG_URL: halvernCatalogUrl,
    KNOWLEDGE_IMAGE_ORIGINS: Object.freeze(knowledgeOrigins.map((origin) => origin.origin)),
    trustedResourceUrl,
    trustedResourceHref,
    trustedKnowledgeImageUrl,
    trustedProductImageUrl,
    isTrustedHalvernProductCatalogUrl,
    isTrustedCatalogUrl,
    officialMediaHref,
  });
}

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

/**
 * A configured gateway base URL: https (http only on the loopback host when allowed), without
 * credentials, query or fragment, and with a path ending in "/" so relative API paths resolve
 * below it.
 */
export function validatedGatewayBaseUrl(rawValue: string, allowInsecureLocalhost = false): URL {
  const invalid = (cause?: unknown) => new ServiceError('invalid_configuration', '网关地址无效', cause === undefined ? {} : { cause });
  const text = String(rawValue).trim();
  let url: URL;
  try {
    url = new URL(text);
  } catch (error) {
    throw invalid(error);
  }
  const secure = url.protocol === 'https:';
  const localInsecure = allowInsecureLocalhost && url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname);
  if (!secure && !localInsecure) throw invalid();
  if (url.username !== '' || url.password !== '' || hasQuery(text) || hasFragment(text)) throw invalid();
  if (!url.pathname.endsWith('/')) url.pathname = `${url.pathname}/`;
  return url;
}

// The policy of this build.
const policy = createTrustedUrlPolicy({
  contentCdn: BUILD_PROFILE.origins.contentCdn ?? '',
  documentStorage: BUILD_PROFILE.origins.documentStorage ?? '',
});

export const NIVRA_STATIC_HOST = policy.NIVRA_STATIC_HOST;
export const NIVRA_STATIC_ORIGIN = policy.NIVRA_STATIC_ORIGIN;
export const NIVRA_CONTENT_BASE_URL = policy.NIVRA_CONTENT_BASE_URL;
export const CASE_GALLERY_CATALOG_URL = policy.CASE_GALLERY_CATALOG_URL;
export const CASE_VIDEO_CATALOG_URL = policy.CASE_VIDEO_CATALOG_URL;
export const HALVERN_PRODUCT_CATALOG_BASE_URL = policy.HALVERN_PRODUCT_CATALOG_BASE_URL;
export const HALVERN_PRODUCT_CATALOG_URL = policy.HALVERN_PRODUCT_CATALOG_URL;
export const KNOWLEDGE_IMAGE_ORIGINS = policy.KNOWLEDGE_IMAGE_ORIGINS;
export const trustedResourceUrl = policy.trustedResourceUrl;
export const trustedResourceHref = policy.trustedResourceHref;
export const trustedKnowledgeImageUrl = policy.trustedKnowledgeImageUrl;
export const trustedProductImageUrl = policy.trustedProductImageUrl;
export const isTrustedHalvernProductCatalogUrl = policy.isTrustedHalvernProductCatalogUrl;
export const isTrustedCatalogUrl = policy.isTrustedCatalogUrl;
export const officialMediaHref = policy.officialMediaHref;
