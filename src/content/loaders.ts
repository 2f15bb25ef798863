// What pages call for the brand's general content. Each loader reads its content module through
// the content-module service with a progressive read (a stored copy answers at once and is
// revalidated in the background; public scope only) and, while the service has never delivered
// that module on this device, falls back to the content stored with the UI.

import { loadContentModule, type ContentDecoder, type ContentModuleKey, type ContentScope } from '../services/contentModules';
import { currentAppSession } from '../services/appAuth';
import { decodeBrand, EMPTY_BRAND, type ManagedBrand } from './brand';
import { decodeDocuments, type ManagedDocuments } from './documents';
import { decodeLegacyCases, type LegacyCasesContent } from './legacyCases';
import { decodeProducts, mergeHalvernProductContent, type ProductsContent } from './products';
import { BUILT_IN_SHOWROOM_POLICY, decodeShowroom, type ShowroomPolicy } from './showroom';
import { readStoredContent, STORED_CONTENT_PATHS, storedOnce } from './storedContent';
import { decodeVideos, type VideosContent } from './videos';

export interface ContentLoaderOptions {
  /** Skip the stored copy and ask the service again. */
  forceRefresh?: boolean;
}

async function loadModule<T>(
  module: ContentModuleKey,
  decode: ContentDecoder<T>,
  fallback: () => Promise<T>,
  options: ContentLoaderOptions,
  scope: ContentScope = 'public',
): Promise<T> {
  const result = await loadContentModule(module, decode, { scope, fallback, forceRefresh: options.forceRefresh ?? false, progressive: true });
  return result.data;
}

// The stored files are the publisher's own output: products, videos and legacy cases are used as
// they stand. Documents are filtered to the public ones and decoded, so that no stored entry can
// bring a member-only file or an untrusted page address along.

const storedProducts = storedOnce(async () => mergeHalvernProductContent((await readStoredContent(STORED_CONTENT_PATHS.products)) as ProductsContent));

const storedPublicDocuments = storedOnce(async () => decodeDocuments(publicDocumentsOnly(await readStoredContent(STORED_CONTENT_PATHS.documents))));

const storedVideos = storedOnce(async () => (await readStoredContent(STORED_CONTENT_PATHS.videos)) as VideosContent);

const storedLegacyCases = storedOnce(async () => (await readStoredContent(STORED_CONTENT_PATHS.legacyCases)) as LegacyCasesContent);

/** The documents file with only the entries whose access is "PUBLIC_PRESENTATION". */
function publicDocumentsOnly(value: unknown): unknown {
  if (typeof value !== 'object' || value === null || !Array.isArray((value as { documents?: unknown }).documents)) return value;
  const { documents } = value as { documents: unknown[] };
  return {
    ...value,
    documents: documents.filter((entry) => typeof entry === 'object' && entry !== null && (entry as { access?: unknown }).access === 'PUBLIC_PRESENTATION'),
  };
}

/** Products and materials: the module, else the stored products merged with the product line. */
export function loadProducts(options: ContentLoaderOptions = {}): Promise<ProductsContent> {
  return loadModule('products', decodeProducts, storedProducts, options);
}

/** The document library: in member scope while signed in, else public; else the stored public documents. */
export function loadDocuments(options: ContentLoaderOptions = {}): Promise<ManagedDocuments> {
  const scope: ContentScope = currentAppSession() ? 'member' : 'public';
  return loadModule('documents', decodeDocuments, storedPublicDocuments, options, scope);
}

/** Brand and case fallback videos: the module, else the stored videos. */
export function loadVideos(options: ContentLoaderOptions = {}): Promise<VideosContent> {
  return loadModule('videos', decodeVideos, storedVideos, options);
}

/** Legacy case pictures: the module, else the stored legacy cases. */
export function loadLegacyCases(options: ContentLoaderOptions = {}): Promise<LegacyCasesContent> {
  return loadModule('legacy-cases', decodeLegacyCases, storedLegacyCases, options);
}

/** The company story: the module, else an empty brand (the pages then show their built-in texts). */
export function loadBrand(options: ContentLoaderOptions = {}): Promise<ManagedBrand> {
  return loadModule('brand', decodeBrand, () => Promise.resolve(EMPTY_BRAND), options);
}

/** The smart-showroom policy: the module, else the built-in policy. */
export function loadShowroomPolicy(options: ContentLoaderOptions = {}): Promise<ShowroomPolicy> {
  return loadModule('showroom', decodeShowroom, () => Promise.resolve(BUILT_IN_SHOWROOM_POLICY), options);
}
