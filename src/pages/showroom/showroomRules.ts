// The smart showroom's rules as pure functions: shown titles and aliases, stable orders, the
// visible top categories, the catalogue indexes, the item list of a category, the thumbnail
// window, the category search and the texts derived from state.

import type { CaseGalleryCatalog, CaseGalleryCategory, CaseGalleryItem } from '../../services/caseGalleryCatalog';
import type { ShowroomPolicy } from '../../content/showroom';

/** The title with every whitespace character removed. */
export function normalizedShowroomTitle(title: string): string {
  return title.replace(/\s+/gu, '');
}

/** The alias map with each key normalised; the values stay as they are. */
export function normalizedTitleAliases(aliases: Readonly<Record<string, string>>): Record<string, string> {
  const map: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [key, value] of Object.entries(aliases)) map[normalizedShowroomTitle(key)] = value;
  return map;
}

function aliasOf(normalized: string, aliases: Readonly<Record<string, string>>): string {
  return Object.prototype.hasOwnProperty.call(aliases, normalized) ? aliases[normalized]! : normalized;
}

/** The entry title if it has a non-blank character, else the category's; normalised, then aliased. */
export function resolvedShowroomTitle(
  category: Pick<CaseGalleryCategory, 'title'>,
  entryTitle: string | undefined,
  aliases: Readonly<Record<string, string>>,
): string {
  const candidate = entryTitle !== undefined && entryTitle.trim() !== '' ? entryTitle : category.title;
  return aliasOf(normalizedShowroomTitle(candidate), aliases);
}

/** A part of a breadcrumb or path as shown: without whitespace, or that form's alias. */
export function shownPathPart(part: string, aliases: Readonly<Record<string, string>>): string {
  return aliasOf(normalizedShowroomTitle(part), aliases);
}

/** Categories ordered by sort order, then source order (else catalogue position, else 0), then catalogue position. */
export function stableShowroomCategories<C extends Pick<CaseGalleryCategory, 'id' | 'sortOrder'> & { sourceOrder?: number | undefined }>(
  categories: readonly C[],
  sourceIndexById: ReadonlyMap<string, number>,
): C[] {
  const keyed = categories.map((category) => {
    const position = sourceIndexById.get(category.id);
    const sourceOrder = typeof category.sourceOrder === 'number' ? category.sourceOrder : (position ?? 0);
    return { category, sourceOrder, position: position ?? Number.MAX_SAFE_INTEGER };
  });
  keyed.sort((a, b) => a.category.sortOrder - b.category.sortOrder || a.sourceOrder - b.sourceOrder || a.position - b.position);
  return keyed.map((entry) => entry.category);
}

/** The item order without its last key (the position in the list): sort order, then source order. */
export function compareShowroomItems(a: Pick<CaseGalleryItem, 'sortOrder' | 'sourceOrder'>, b: Pick<CaseGalleryItem, 'sortOrder' | 'sourceOrder'>): number {
  return a.sortOrder - b.sortOrder || a.sourceOrder - b.sourceOrder;
}

/** Items ordered by sort order, then source order, then position in the given list. */
export function stableShowroomItems<I extends Pick<CaseGalleryItem, 'sortOrder' | 'sourceOrder'>>(items: readonly I[]): I[] {
  const keyed = items.map((item, position) => ({ item, position }));
  keyed.sort((a, b) => compareShowroomItems(a.item, b.item) || a.position - b.position);
  return keyed.map((entry) => entry.item);
}

export interface VisibleShowroomTopCategory extends CaseGalleryCategory {
  displayTitle: string;
}

/** The policy's entries that are direct children of the root, in policy order, with their shown titles. */
export function resolveVisibleShowroomTopCategories(
  catalog: Pick<CaseGalleryCatalog, 'rootCategoryId' | 'categories'>,
  policy: Pick<ShowroomPolicy, 'visibleTopCategories' | 'titleAliases'>,
): VisibleShowroomTopCategory[] {
  const aliases = normalizedTitleAliases(policy.titleAliases);
  const byId = new Map<string, CaseGalleryCategory>();
  for (const category of catalog.categories) byId.set(category.id, category);
  const entries = policy.visibleTopCategories
    .map((entry, position) => ({ entry, position }))
    .sort((a, b) => a.entry.sourceOrder - b.entry.sourceOrder || a.position - b.position);
  const visible: VisibleShowroomTopCategory[] = [];
  const seen = new Set<string>();
  for (const { entry } of entries) {
    const category = byId.get(entry.id);
    if (!category || category.parentId !== catalog.rootCategoryId || seen.has(category.id)) continue;
    seen.add(category.id);
    visible.push({ ...category, displayTitle: resolvedShowroomTitle(category, entry.title, aliases) });
  }
  return visible;
}

// ---------------------------------------------------------------------------------------------
// Indexes of one catalogue

export interface ShowroomIndexes {
  categoryById: ReadonlyMap<string, CaseGalleryCategory>;
  positionById: ReadonlyMap<string, number>;
  /** Children of each category, ordered by `stableShowroomCategories`. */
  childrenOf(id: string): readonly CaseGalleryCategory[];
  /** The category and all categories below it; memoised per category. */
  descendantsOf(id: string): ReadonlySet<string> | undefined;
}

const NO_CHILDREN: readonly CaseGalleryCategory[] = Object.freeze([]);

/** Built once per catalogue; descendant sets are built on first use and kept. */
export function buildShowroomIndexes(catalog: Pick<CaseGalleryCatalog, 'categories'>): ShowroomIndexes {
  const categoryById = new Map<string, CaseGalleryCategory>();
  const positionById = new Map<string, number>();
  const unsorted = new Map<string, CaseGalleryCategory[]>();
  catalog.categories.forEach((category, position) => {
    categoryById.set(category.id, category);
    positionById.set(category.id, position);
    if (category.parentId === null) return;
    let siblings = unsorted.get(category.parentId);
    if (!siblings) unsorted.set(category.parentId, (siblings = []));
    siblings.push(category);
  });
  const children = new Map<string, readonly CaseGalleryCategory[]>();
  for (const [parent, list] of unsorted) children.set(parent, stableShowroomCategories(list, positionById));
  const descendants = new Map<string, ReadonlySet<string>>();

  const descendantsOf = (id: string): ReadonlySet<string> | undefined => {
    if (!categoryById.has(id)) return undefined;
    const known = descendants.get(id);
    if (known) return known;
    // Iterative walk: a tree may be 64 levels deep and 100,000 wide.
    const set = new Set<string>([id]);
    const stack = [id];
    while (stack.length > 0) {
      for (const child of children.get(stack.pop()!) ?? NO_CHILDREN) {
        if (set.has(child.id)) continue;
        set.add(child.id);
        stack.push(child.id);
      }
    }
    descendants.set(id, set);
    return set;
  };

  return {
    categoryById,
    positionById,
    childrenOf: (id) => children.get(id) ?? NO_CHILDREN,
    descendantsOf,
  };
}

/** Every item of the category and everything below it (or of the category alone without a set), in stable order. */
export function showroomItemsOf(
  items: readonly CaseGalleryItem[],
  categoryId: string | null,
  descendants: ReadonlySet<string> | undefined,
): CaseGalleryItem[] {
  if (categoryId === null) return [];
  const matching = descendants ? items.filter((item) => descendants.has(item.categoryId)) : items.filter((item) => item.categoryId === categoryId);
  return stableShowroomItems(matching);
}

// ---------------------------------------------------------------------------------------------
// Thumbnail window and search

/** At most this many thumbnails are in the document. */
export const THUMBNAIL_WINDOW_SIZE = 96;
/** Thumbnails kept before the active one while the window moves. */
export const THUMBNAIL_WINDOW_LEAD = 32;

export interface ThumbnailWindow {
  /** First index in the window. */
  start: number;
  /** One past the last index in the window. */
  end: number;
  hiddenBefore: number;
  hiddenAfter: number;
}

export function showroomThumbnailWindow(itemCount: number, activeIndex: number): ThumbnailWindow {
  if (itemCount <= THUMBNAIL_WINDOW_SIZE) return { start: 0, end: itemCount, hiddenBefore: 0, hiddenAfter: 0 };
  const start = Math.min(Math.max(0, activeIndex - THUMBNAIL_WINDOW_LEAD), itemCount - THUMBNAIL_WINDOW_SIZE);
  const end = start + THUMBNAIL_WINDOW_SIZE;
  return { start, end, hiddenBefore: start, hiddenAfter: itemCount - end };
}

/** Search results shown at most. */
export const CATEGORY_SEARCH_LIMIT = 18;

/** The form a title and a query are compared in: lower-cased with Chinese rules, without whitespace. */
export function showroomSearchForm(text: string): string {
  return normalizedShowroomTitle(text.trim().toLocaleLowerCase('zh-CN'));
}

/** The order of search results: shallowest first, then by sort order, then by catalogue position. */
export function compareSearchResults(
  a: Pick<CaseGalleryCategory, 'depth' | 'sortOrder'>,
  b: Pick<CaseGalleryCategory, 'depth' | 'sortOrder'>,
  positionA: number,
  positionB: number,
): number {
  return a.depth - b.depth || a.sortOrder - b.sortOrder || positionA - positionB;
}

/**
 * Categories of `candidates` whose shown title contains the query (whitespace ignored, lower-cased
 * with Chinese rules), shallowest first, then by sort order and catalogue order; at most 18.
 */
export function searchShowroomCategories(
  query: string,
  candidates: Iterable<CaseGalleryCategory>,
  shownTitle: (category: CaseGalleryCategory) => string,
  positionById: ReadonlyMap<string, number>,
  limit = CATEGORY_SEARCH_LIMIT,
): CaseGalleryCategory[] {
  const needle = showroomSearchForm(query);
  if (needle === '') return [];
  const matches: CaseGalleryCategory[] = [];
  for (const category of candidates) {
    if (showroomSearchForm(shownTitle(category)).includes(needle)) matches.push(category);
  }
  const position = (category: CaseGalleryCategory) => positionById.get(category.id) ?? Number.MAX_SAFE_INTEGER;
  matches.sort((a, b) => compareSearchResults(a, b, position(a), position(b)));
  return matches.slice(0, limit);
}

// ---------------------------------------------------------------------------------------------
// Texts

const NUMBER_FORMAT = new Intl.NumberFormat('zh-CN');

/** A count in Chinese number grouping (12,480). */
export function groupedCount(value: number): string {
  return NUMBER_FORMAT.format(value);
}

/** "03 / 12": both counted from 1 and padded to at least two digits. */
export function showroomPositionText(index: number, count: number): string {
  return `${String(index + 1).padStart(2, '0')} / ${String(count).padStart(2, '0')}`;
}

export type ShowroomLoadSource = 'network' | 'cache' | 'stale-cache' | 'fallback' | string;

/** The source label of the heading. */
export function showroomSourceLabel(source: ShowroomLoadSource | undefined, stale: boolean): string {
  const effective = stale ? 'stale-cache' : source === 'stale-cache' ? 'cache' : source;
  switch (effective) {
    case 'network':
      return '目录已同步';
    case 'stale-cache':
      return '正在使用本地目录';
    case 'cache':
      return '目录已就绪';
    default:
      return '载入展厅';
  }
}

export interface SaveProgressLike {
  downloadedBytes: number;
  percentage?: number;
}

/** "正在保存 42%", "正在保存 1.5 MB" or "正在保存原图". */
export function showroomSaveProgressText(progress: SaveProgressLike | undefined): string {
  if (progress?.percentage !== undefined) return `正在保存 ${Math.round(progress.percentage)}%`;
  if (progress && progress.downloadedBytes > 0) return `正在保存 ${(progress.downloadedBytes / 1_048_576).toFixed(1)} MB`;
  return '正在保存原图';
}
