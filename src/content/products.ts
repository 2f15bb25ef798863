// Products and materials: the records, their decoder, and the merge of the stored products with
// the maker's "哈尔文" product line compiled into the UI.

import { ServiceError } from '../services/errors';
import { isTrustedHalvernProductCatalogUrl } from '../services/trustedUrls';
import { NIVRA_HALVERN_PRODUCT_CATALOG_URL, nivraHalvernProductContent, type NivraHalvernProductContent } from './nivraHalvernProductCatalog.generated';
import {
  CONTENT_TEXT,
  count,
  decodeWith,
  id,
  list,
  listOrEmpty,
  nullableText,
  productImage,
  requireUniqueIds,
  requiredProductImage,
  text,
  textList,
  z,
} from './schema';

export const PRODUCT_ASSET_ROLES = ['hero', 'gallery', 'swatch', 'style'] as const;
export type ProductAssetRole = (typeof PRODUCT_ASSET_ROLES)[number];

const productCategorySchema = z.object({
  id,
  title: text,
  subtitle: text,
  shortTitle: text,
  /** The category name that products refer to. */
  category: text,
  /** A symbolic icon key. */
  icon: text,
  description: text,
  itemCount: count,
});

const materialCollectionSchema = z.object({
  id,
  title: text,
  subtitle: text,
  category: text,
  itemCount: count,
});

const productAssetSchema = z.object({
  role: z.enum(PRODUCT_ASSET_ROLES),
  label: text,
  sortOrder: count,
  imageUrl: requiredProductImage,
  thumbnailUrl: requiredProductImage,
});

const productItemSchema = z.object({
  id,
  title: text,
  subtitle: text,
  /** The category name (a `ProductCategory.category`). */
  category: text,
  description: text,
  source: text,
  imageUrl: productImage,
  thumbnailUrl: productImage,
  /** A named built-in picture. */
  imageResource: nullableText,
  collection: nullableText,
  isMaterialSample: z.boolean().default(false),
  highlights: textList,
  assets: list(productAssetSchema, 500).optional(),
});

const productsContentSchema = z.object({
  categories: list(productCategorySchema, 500),
  products: list(productItemSchema, 20_000),
  materialCollections: listOrEmpty(materialCollectionSchema, 500),
});

export type ProductCategory = z.output<typeof productCategorySchema>;
export type MaterialCollection = z.output<typeof materialCollectionSchema>;
export type ProductAsset = z.output<typeof productAssetSchema>;
export type ProductItem = z.output<typeof productItemSchema>;
export type ProductsContent = z.output<typeof productsContentSchema>;

/** The products content, or a `ServiceError`; ids are unique within each of the three lists. */
export function decodeProducts(value: unknown): ProductsContent {
  const content = decodeWith(productsContentSchema, value);
  requireUniqueIds(content.categories, CONTENT_TEXT.duplicateId);
  requireUniqueIds(content.products, CONTENT_TEXT.duplicateId);
  requireUniqueIds(content.materialCollections, CONTENT_TEXT.duplicateId);
  return content;
}

/** The compiled-in product line and the published catalogue it was taken from. */
export interface ProductLine {
  readonly catalogUrl: string;
  readonly content: NivraHalvernProductContent;
}

const HALVERN_PRODUCT_LINE: ProductLine = { catalogUrl: NIVRA_HALVERN_PRODUCT_CATALOG_URL, content: nivraHalvernProductContent };

/**
 * The stored products plus the compiled-in product line: base products first, then the line's
 * products that the base lacks (assets reduced to what the pages show); base categories keep
 * their order and icon but take the line's texts; the line's new categories follow. Every
 * category's count is recomputed from the merged products. Fails only when the line's catalogue
 * address is not the trusted one.
 */
export function mergeHalvernProductContent(base: ProductsContent, line: ProductLine = HALVERN_PRODUCT_LINE): ProductsContent {
  if (!isTrustedHalvernProductCatalogUrl(line.catalogUrl)) {
    throw new ServiceError('untrusted_url', '哈尔文产品目录地址不在可信范围内');
  }
  const baseIds = new Set(base.products.map((product) => product.id));
  const added: ProductItem[] = line.content.products
    .filter((product) => !baseIds.has(product.id))
    .map((product) => ({
      ...product,
      highlights: [...product.highlights],
      assets: (product.assets ?? []).map(({ role, label, sortOrder, imageUrl, thumbnailUrl }) => ({
        role,
        label: label ?? '',
        sortOrder,
        imageUrl,
        thumbnailUrl,
      })),
    }));
  const products = [...base.products, ...added];

  const lineCategories = new Map(line.content.categories.map((category) => [category.id, category]));
  const baseCategoryIds = new Set(base.categories.map((category) => category.id));
  const merged = [
    ...base.categories.map((category) => {
      const replacement = lineCategories.get(category.id);
      return replacement ? { ...category, ...replacement, icon: category.icon } : category;
    }),
    ...line.content.categories.filter((category) => !baseCategoryIds.has(category.id)),
  ];

  const counts = new Map<string, number>();
  for (const product of products) counts.set(product.category, (counts.get(product.category) ?? 0) + 1);
  const categories = merged.map((category) => ({ ...category, itemCount: counts.get(category.category) ?? 0 }));

  return { categories, products, materialCollections: base.materialCollections };
}
