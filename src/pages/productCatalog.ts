// The product centre's view of the products content: grouping by system and collection, the
// filter chain, card and detail media, and stepping between neighbours. The product centre, the
// detail page and the home page read one shared view model (`loadProductCatalog` in
// `pageContentLoaders`), so the data a page has built is at hand for the next one at once. Only
// types come from the content model here; the home page does not import this module at all (its
// loader fetches it with the content model), so neither is in the first bundle.

import type { ProductAssetRole, ProductCategory, ProductItem, ProductsContent } from '../content/products';
import { trustedProductImageUrl } from '../services/trustedUrls';

/** The "all" choice of the category and collection filters. */
export const ALL = 'all';

/** Category ids that change the collection heading (and for finished products the card shape). */
export const FINISHED_PRODUCTS_ID = 'finished-products';
export const SOFT_FURNISHING_ID = 'soft-furnishing';

export interface ProductCollectionSummary {
  title: string;
  itemCount: number;
}

export interface ProductDetailMediaItem {
  role: ProductAssetRole;
  label: string;
  displayUrl: string;
  thumbnailUrl: string;
}

/** The products content with what the pages need precomputed. */
export interface ProductCatalog {
  readonly content: ProductsContent;
  readonly categories: readonly ProductCategory[];
  readonly products: readonly ProductItem[];
  /** Lower-cased "title subtitle collection" per product, in catalogue order. */
  readonly searchTexts: readonly string[];
  readonly byId: ReadonlyMap<string, ProductItem>;
}

/** The trimmed collection of a product, or "" without one. */
export function productCollectionTitle(product: ProductItem): string {
  return product.collection?.trim() ?? '';
}

function lowerCase(text: string): string {
  return text.toLocaleLowerCase('zh-CN');
}

/** The text the filter searches: title, subtitle and collection, lower-cased. */
export function productSearchText(product: ProductItem): string {
  return lowerCase(`${product.title} ${product.subtitle} ${product.collection ?? ''}`);
}

const catalogs = new WeakMap<ProductsContent, ProductCatalog>();

/** The view model of one products content; the same content gives the identical catalog. */
export function productCatalog(content: ProductsContent): ProductCatalog {
  let catalog = catalogs.get(content);
  if (!catalog) {
    const byId = new Map<string, ProductItem>();
    for (const product of content.products) if (!byId.has(product.id)) byId.set(product.id, product);
    catalog = Object.freeze({
      content,
      categories: content.categories,
      products: content.products,
      searchTexts: content.products.map(productSearchText),
      byId,
    });
    catalogs.set(content, catalog);
  }
  return catalog;
}

// ---------------------------------------------------------------------------------------------
// The product centre

/** One summary per distinct trimmed non-empty collection, in order of first appearance. */
export function summarizeProductCollections(products: readonly ProductItem[]): ProductCollectionSummary[] {
  const summaries = new Map<string, ProductCollectionSummary>();
  for (const product of products) {
    const title = productCollectionTitle(product);
    if (title === '') continue;
    const summary = summaries.get(title);
    if (summary) summary.itemCount += 1;
    else summaries.set(title, { title, itemCount: 1 });
  }
  return [...summaries.values()];
}

/** The products of a system; without a system name, the material samples. */
export function productCollectionScope(products: readonly ProductItem[], categoryName: string | null | undefined): ProductItem[] {
  if (categoryName) return products.filter((product) => product.category === categoryName);
  return products.filter((product) => product.isMaterialSample);
}

/** The card picture: the accepted thumbnail, else the accepted image, else none. */
export function productCardImageUrl(product: ProductItem): string | null {
  return trustedProductImageUrl(product.thumbnailUrl) ?? trustedProductImageUrl(product.imageUrl);
}

/** How many products belong to the category's system. */
export function productCategoryItemCount(products: readonly ProductItem[], category: ProductCategory): number {
  let count = 0;
  for (const product of products) if (product.category === category.category) count += 1;
  return count;
}

/** The system name of the selected category id; none for "all" or an unknown id. */
export function selectedCategoryName(categories: readonly ProductCategory[], categoryId: string): string | null {
  if (categoryId === ALL) return null;
  return categories.find((category) => category.id === categoryId)?.category ?? null;
}

export interface ProductFilter {
  /** The selected system name, or none for all systems. */
  categoryName: string | null;
  /** The selected collection title, or "all". */
  collection: string;
  query: string;
}

/** Whether the filter text is found; blank text matches everything. */
export function matchesProductQuery(searchText: string, query: string): boolean {
  const needle = lowerCase(query.trim());
  return needle === '' || searchText.includes(needle);
}

/** The shown products, in catalogue order. */
export function filterProducts(catalog: ProductCatalog, filter: ProductFilter): ProductItem[] {
  const needle = lowerCase(filter.query.trim());
  const shown: ProductItem[] = [];
  const { products, searchTexts } = catalog;
  for (let index = 0; index < products.length; index += 1) {
    const product = products[index]!;
    if (filter.categoryName !== null && product.category !== filter.categoryName) continue;
    if (filter.collection !== ALL && productCollectionTitle(product) !== filter.collection) continue;
    if (needle !== '' && !searchTexts[index]!.includes(needle)) continue;
    shown.push(product);
  }
  return shown;
}

/**
 * Stored choices corrected against the current content: an unknown category resets both choices,
 * a collection that is not in the index resets the collection.
 */
export function correctedProductChoices(
  categories: readonly ProductCategory[],
  collections: readonly ProductCollectionSummary[],
  categoryId: string,
  collection: string,
): { categoryId: string; collection: string } {
  if (categoryId !== ALL && !categories.some((category) => category.id === categoryId)) return { categoryId: ALL, collection: ALL };
  if (collection !== ALL && !collections.some((summary) => summary.title === collection)) return { categoryId, collection: ALL };
  return { categoryId, collection };
}

export interface CollectionHeading {
  eyebrow: string;
  title: string;
}

export function collectionHeading(categoryId: string): CollectionHeading {
  if (categoryId === FINISHED_PRODUCTS_ID) return { eyebrow: 'FINISHED COLLECTIONS', title: '成品分类' };
  if (categoryId === SOFT_FURNISHING_ID) return { eyebrow: 'SOFT FURNISHING', title: '软装分类' };
  return { eyebrow: 'MATERIAL COLLECTIONS', title: '材质样册' };
}

/** A number padded with leading zeros. */
export function padded(value: number, digits: number): string {
  return String(value).padStart(digits, '0');
}

/** The detail route of a product; the id is URL-encoded once. */
export function productDetailPath(productId: string): string {
  return `/products/${encodeURIComponent(productId)}`;
}

// ---------------------------------------------------------------------------------------------
// The detail page

/** The products of the same system and, with a collection, of the same collection; itself included. */
export function productDetailSiblings(products: readonly ProductItem[], product: ProductItem): ProductItem[] {
  const collection = productCollectionTitle(product);
  return products.filter(
    (candidate) => candidate.category === product.category && (collection === '' || productCollectionTitle(candidate) === collection),
  );
}

export interface ProductNeighbours {
  /** Position among the siblings, from 0; -1 when the product is not among them. */
  index: number;
  count: number;
  previous: ProductItem | null;
  next: ProductItem | null;
}

/** Where a product stands among its siblings and who is before and after it; no wrap at the ends. */
export function productNeighbours(products: readonly ProductItem[], product: ProductItem): ProductNeighbours {
  const siblings = productDetailSiblings(products, product);
  const index = siblings.indexOf(product);
  return {
    index,
    count: siblings.length,
    previous: index > 0 ? (siblings[index - 1] ?? null) : null,
    next: index >= 0 ? (siblings[index + 1] ?? null) : null,
  };
}

const ROLES: ReadonlySet<string> = new Set<ProductAssetRole>(['hero', 'gallery', 'swatch', 'style']);

/** The label of the single picture of a product without usable assets. */
export const PRODUCT_MAIN_IMAGE_LABEL = '产品主图';

/** The pictures of a detail page: usable assets in sort order, else the product's own picture. */
export function productDetailMedia(product: ProductItem): ProductDetailMediaItem[] {
  const assets = [...(product.assets ?? [])].sort((a, b) => a.sortOrder - b.sortOrder);
  const media: ProductDetailMediaItem[] = [];
  for (const asset of assets) {
    if (!ROLES.has(asset.role)) continue;
    const displayUrl = trustedProductImageUrl(asset.imageUrl);
    const thumbnailUrl = trustedProductImageUrl(asset.thumbnailUrl);
    if (displayUrl === null || thumbnailUrl === null) continue;
    media.push({ role: asset.role, label: asset.label.trim(), displayUrl, thumbnailUrl });
  }
  if (media.length > 0) return media;
  const image = trustedProductImageUrl(product.imageUrl);
  const thumbnail = trustedProductImageUrl(product.thumbnailUrl);
  const displayUrl = image ?? thumbnail;
  if (displayUrl === null) return [];
  return [{ role: 'hero', label: PRODUCT_MAIN_IMAGE_LABEL, displayUrl, thumbnailUrl: thumbnail ?? displayUrl }];
}

/** The accessible name of a rail thumbnail; `position` counts from 1. */
export function mediaThumbnailName(item: ProductDetailMediaItem, position: number): string {
  return item.label === '' ? `查看第 ${position} 张图片` : `查看${item.label}`;
}

/** The caption under swatch and style thumbnails; none for the other roles. */
export function mediaCaption(item: ProductDetailMediaItem): string | null {
  if (item.role === 'swatch') return item.label || '花色';
  if (item.role === 'style') return item.label || '款式';
  return null;
}
