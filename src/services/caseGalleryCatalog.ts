// The case-gallery catalogue: the brand's case photographs in a deep category tree. Decoding is
// strict: the whole catalogue fails on its first error, and every picture URL must lie in the
// trusted gallery range (kept in its normalised form).

import { ServiceError } from './errors';
import { entryBoolean, entryInteger, entryRawText, entryText, entryTextList } from './catalogFields';
import { trustedResourceHref } from './trustedUrls';
import { isJsonObject, stringArrayValue, stringValue } from './validation';

export interface CaseGalleryCategory {
  id: string;
  /** Null for the root. */
  parentId: string | null;
  title: string;
  path: string[];
  depth: number;
  sortOrder: number;
  sourceOrder: number;
  directCount: number;
  totalCount: number;
  isLeaf: boolean;
  /** A symbolic icon key; may be empty. */
  iconKey: string;
}

export interface CaseGalleryItem {
  id: string;
  categoryId: string;
  title: string;
  /** The title in the source library, as sent. */
  sourceTitle: string;
  breadcrumb: string[];
  sortOrder: number;
  sourceOrder: number;
  thumbnailUrl: string;
  displayUrl: string;
  originalUrl: string;
  pixelWidth: number;
  pixelHeight: number;
  displayWidth: number;
  displayHeight: number;
  thumbnailWidth: number;
  thumbnailHeight: number;
  sha256: string;
  sourceId: string;
}

export interface CaseGallerySource {
  system: string;
  branch: string;
  categoryCount: number;
  imageCount: number;
}

export interface CaseGalleryCatalog {
  schemaVersion: 1 | 2;
  catalogVersion: string;
  brand: string;
  rootCategoryId: string;
  featuredCategoryIds: string[];
  source: CaseGallerySource;
  categories: CaseGalleryCategory[];
  items: CaseGalleryItem[];
}

/** The root and its title that a schema-2 catalogue must have. */
export const CASE_GALLERY_ROOT_ID = 'nivra-picture-root';
export const CASE_GALLERY_ROOT_TITLE = '全部图片';

const MAXIMUM_ENTRIES = 100_000;
const MAXIMUM_COUNT = 1_000_000;
const MAXIMUM_ITEM_NUMBER = 100_000;

function badResponse(message: string): ServiceError {
  return new ServiceError('bad_response', message);
}

function decodeCategory(value: unknown, index: number): CaseGalleryCategory {
  if (!isJsonObject(value)) throw badResponse(`案例分类 ${index} 无效`);
  const L = 'categories';
  const id = entryText(value.id, L, index, 'id', 256, false);
  const parentId = value.parentId === null ? null : entryText(value.parentId, L, index, 'parentId', 256, false);
  const title = entryText(value.title, L, index, 'title', 1_024, false);
  const path = entryTextList(value.path, L, index, 'path', 32, 2_048);
  const depth = entryInteger(value.depth, L, index, 'depth', 0, 64);
  const sortOrder = entryInteger(value.sortOrder, L, index, 'sortOrder', 0, Number.MAX_SAFE_INTEGER);
  // An absent order, or −1 on the root, means "where it stands in the list".
  const rawSourceOrder = value.sourceOrder;
  const sourceOrder =
    rawSourceOrder === undefined || (rawSourceOrder === -1 && parentId === null)
      ? index
      : entryInteger(rawSourceOrder, L, index, 'sourceOrder', 0, Number.MAX_SAFE_INTEGER);
  return {
    id,
    parentId,
    title,
    path,
    depth,
    sortOrder,
    sourceOrder,
    directCount: entryInteger(value.directCount, L, index, 'directCount', 0, MAXIMUM_COUNT),
    totalCount: entryInteger(value.totalCount, L, index, 'totalCount', 0, MAXIMUM_COUNT),
    isLeaf: entryBoolean(value.isLeaf, L, index, 'isLeaf'),
    iconKey: entryText(value.iconKey, L, index, 'iconKey', 256, true),
  };
}

function galleryUrl(value: unknown, index: number, member: string): string {
  if (typeof value !== 'string') entryText(value, 'items', index, member, Number.MAX_SAFE_INTEGER, false);
  const href = trustedResourceHref(value, 'case-gallery-image');
  if (href === null) throw new ServiceError('untrusted_url', `案例图片 ${index} 地址不可信`);
  return href;
}

function decodeItem(value: unknown, index: number): CaseGalleryItem {
  if (!isJsonObject(value)) throw badResponse(`案例图片 ${index} 无效`);
  const L = 'items';
  return {
    id: entryText(value.id, L, index, 'id', 256, false),
    categoryId: entryText(value.categoryId, L, index, 'categoryId', 256, false),
    title: entryText(value.title, L, index, 'title', 2_048, false),
    sourceTitle: entryRawText(value.sourceTitle, L, index, 'sourceTitle', 2_048),
    breadcrumb: entryTextList(value.breadcrumb, L, index, 'breadcrumb', 32, 2_048),
    sortOrder: entryInteger(value.sortOrder, L, index, 'sortOrder', 0, MAXIMUM_ITEM_NUMBER),
    sourceOrder: entryInteger(value.sourceOrder, L, index, 'sourceOrder', 0, MAXIMUM_ITEM_NUMBER),
    thumbnailUrl: galleryUrl(value.thumbnailUrl, index, 'thumbnailUrl'),
    displayUrl: galleryUrl(value.displayUrl, index, 'displayUrl'),
    originalUrl: galleryUrl(value.originalUrl, index, 'originalUrl'),
    pixelWidth: entryInteger(value.pixelWidth, L, index, 'pixelWidth', 0, MAXIMUM_ITEM_NUMBER),
    pixelHeight: entryInteger(value.pixelHeight, L, index, 'pixelHeight', 0, MAXIMUM_ITEM_NUMBER),
    displayWidth: entryInteger(value.displayWidth, L, index, 'displayWidth', 0, MAXIMUM_ITEM_NUMBER),
    displayHeight: entryInteger(value.displayHeight, L, index, 'displayHeight', 0, MAXIMUM_ITEM_NUMBER),
    thumbnailWidth: entryInteger(value.thumbnailWidth, L, index, 'thumbnailWidth', 0, MAXIMUM_ITEM_NUMBER),
    thumbnailHeight: entryInteger(value.thumbnailHeight, L, index, 'thumbnailHeight', 0, MAXIMUM_ITEM_NUMBER),
    sha256: entryText(value.sha256, L, index, 'sha256', 128, true),
    sourceId: entryText(value.sourceId, L, index, 'sourceId', 256, true),
  };
}

function entries(value: unknown, field: string): unknown[] {
  if (!Array.isArray(value)) throw badResponse(`响应字段 ${field} 类型无效`);
  if (value.length > MAXIMUM_ENTRIES) throw new ServiceError('response_too_large', '案例目录项目过多');
  return value;
}

/** Checks that every category hangs below the root, without gaps or cycles. */
function checkTree(categories: CaseGalleryCategory[], rootCategoryId: string): Map<string, CaseGalleryCategory> {
  const byId = new Map<string, CaseGalleryCategory>();
  for (const category of categories) {
    if (byId.has(category.id)) throw badResponse('案例目录包含重复分类');
    byId.set(category.id, category);
  }
  const root = byId.get(rootCategoryId);
  if (!root || root.parentId !== null) throw badResponse('案例目录根分类无效');
  for (const category of categories) {
    if (category !== root && (category.parentId === null || !byId.has(category.parentId))) {
      throw badResponse('案例目录存在父级缺失的分类');
    }
  }
  // Walk up from every category; a category once seen to reach the root need not be walked again.
  const reachesRoot = new Set<string>([root.id]);
  const walk: string[] = [];
  const onWalk = new Set<string>();
  for (const category of categories) {
    walk.length = 0;
    onWalk.clear();
    let current: CaseGalleryCategory | undefined = category;
    while (current && !reachesRoot.has(current.id)) {
      if (onWalk.has(current.id)) throw badResponse('案例目录存在循环分类');
      onWalk.add(current.id);
      walk.push(current.id);
      current = current.parentId === null ? undefined : byId.get(current.parentId);
    }
    if (!current) throw badResponse('案例分类未归入根目录');
    for (const id of walk) reachesRoot.add(id);
  }
  return byId;
}

function checkFeaturedIndex(categories: CaseGalleryCategory[], root: CaseGalleryCategory | undefined, featured: string[]): void {
  const invalid = () => badResponse('案例目录一级分类索引无效');
  if (!root || root.id !== CASE_GALLERY_ROOT_ID || root.title !== CASE_GALLERY_ROOT_TITLE) throw invalid();
  const featuredIds = new Set(featured);
  if (featuredIds.size !== featured.length) throw invalid();
  let children = 0;
  for (const category of categories) {
    if (category.parentId !== root.id) continue;
    if (!featuredIds.has(category.id)) throw invalid();
    children += 1;
  }
  if (children !== featuredIds.size) throw invalid();
}

function decodeSource(value: unknown): CaseGallerySource {
  if (!isJsonObject(value)) throw badResponse('source 无效');
  return {
    system: stringValue(value.system, 'source.system', { maxLength: 256, allowEmpty: true }),
    branch: stringValue(value.branch, 'source.branch', { maxLength: 1_024, allowEmpty: true }),
    categoryCount: entryIntegerField(value.categoryCount, 'source.categoryCount'),
    imageCount: entryIntegerField(value.imageCount, 'source.imageCount'),
  };
}

function entryIntegerField(value: unknown, field: string): number {
  if (typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= MAXIMUM_COUNT) return value;
  throw badResponse(`响应字段 ${field} ${value === undefined || value === null ? '缺失' : '数值无效'}`);
}

export function decodeCaseGalleryCatalog(value: unknown): CaseGalleryCatalog {
  if (!isJsonObject(value)) throw badResponse('案例目录格式无效');
  const schemaVersion = value.schemaVersion;
  if (schemaVersion !== 1 && schemaVersion !== 2) throw new ServiceError('unsupported_schema', '案例目录版本暂不受支持');

  const rawCategories = entries(value.categories, 'categories');
  const rawItems = entries(value.items, 'items');
  const categories = rawCategories.map(decodeCategory);
  const items = rawItems.map(decodeItem);

  const rootCategoryId = stringValue(value.rootCategoryId, 'rootCategoryId', { maxLength: 256, allowEmpty: true });
  const featuredCategoryIds = stringArrayValue(value.featuredCategoryIds, 'featuredCategoryIds', { optional: true, maximumItems: 10_000 });

  const byId = checkTree(categories, rootCategoryId);
  const itemIds = new Set<string>();
  for (const item of items) {
    if (itemIds.has(item.id)) throw badResponse('案例目录包含重复图片');
    itemIds.add(item.id);
  }
  for (const item of items) {
    if (!byId.has(item.categoryId)) throw badResponse('案例图片所属分类不存在');
  }
  if (schemaVersion === 2) checkFeaturedIndex(categories, byId.get(rootCategoryId), featuredCategoryIds);

  const source = decodeSource(value.source);
  const catalogVersion = stringValue(value.catalogVersion, 'catalogVersion', { maxLength: 256, allowEmpty: true });
  const brand = stringValue(value.brand, 'brand', { maxLength: 128, allowEmpty: true });
  return { schemaVersion, catalogVersion, brand, rootCategoryId, featuredCategoryIds, source, categories, items };
}
