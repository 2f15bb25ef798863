// Loaders of the home page and the product pages. Each loads the content model (schemas,
// decoders, the compiled-in product line) on first use, so the home page, which is part of the
// first bundle, does not carry it. The functions are stable: their identity is the page-data key.

import type { ContentLoaderOptions } from '../content/loaders';
import type { ManagedBrand } from '../content/brand';
import type { VideosContent } from '../content/videos';
import type { ProductCatalog } from './productCatalog';

type ContentLoaders = typeof import('../content/loaders');
let pendingLoaders: Promise<ContentLoaders> | undefined;

/** The content model, loaded once for all callers; a failed load is tried again on the next call. */
function contentLoaders(): Promise<ContentLoaders> {
  pendingLoaders ??= import('../content/loaders').catch((error: unknown) => {
    pendingLoaders = undefined;
    throw error;
  });
  return pendingLoaders;
}

/** The module list the product catalogue registers under. */
export const PRODUCT_CATALOG_MODULES = 'products';

/**
 * The product catalogue both product pages and the home page's count share (module "products").
 * The view model comes with the content model, so the home page carries neither.
 */
export async function loadProductCatalog(options: ContentLoaderOptions = {}): Promise<ProductCatalog> {
  const [loaders, { productCatalog }] = await Promise.all([contentLoaders(), import('./productCatalog')]);
  return productCatalog(await loaders.loadProducts(options));
}

/** The brand and case videos (module "videos"). */
export async function loadVideoContent(options: ContentLoaderOptions = {}): Promise<VideosContent> {
  return (await contentLoaders()).loadVideos(options);
}

/** The company story with the hero (module "brand"). */
export async function loadBrandContent(options: ContentLoaderOptions = {}): Promise<ManagedBrand> {
  return (await contentLoaders()).loadBrand(options);
}
