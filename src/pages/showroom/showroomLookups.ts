// What the showroom looks up on every category switch and search keystroke, prepared once per
// catalogue so that neither walks the whole catalogue: a category's item list (44,000 pictures,
// 40,000 of them below one top category) and the category search of a top category (3,600
// categories). Both give exactly what `showroomItemsOf` and `searchShowroomCategories` give.

import type { CaseGalleryCategory, CaseGalleryItem } from '../../services/caseGalleryCatalog';
import { compareSearchResults, compareShowroomItems, CATEGORY_SEARCH_LIMIT, showroomSearchForm, type ShowroomIndexes } from './showroomRules';

/** Lists up to this size are sorted on their own; larger ones use the catalogue-wide order. */
const SMALL_LIST = 2_000;
/** Item lists kept for categories visited again. */
const KEPT_LISTS = 12;

export interface ShowroomItemLists {
  /** Every item of the category and everything below it, in stable order; kept for the last few categories. */
  itemsOf(categoryId: string | null): readonly CaseGalleryItem[];
  /** Computes the catalogue-wide order now rather than on the first large list. */
  prepare(): void;
}

const NO_ITEMS: readonly CaseGalleryItem[] = Object.freeze([]);

export function createShowroomItemLists(
  items: readonly CaseGalleryItem[],
  indexes: Pick<ShowroomIndexes, 'descendantsOf'>,
  { smallList = SMALL_LIST, kept = KEPT_LISTS }: { smallList?: number; kept?: number } = {},
): ShowroomItemLists {
  // Positions of each category's own items, in catalogue order.
  let direct: Map<string, number[]> | null = null;
  const directOf = (categoryId: string): readonly number[] => {
    if (!direct) {
      direct = new Map();
      items.forEach((item, position) => {
        let list = direct!.get(item.categoryId);
        if (!list) direct!.set(item.categoryId, (list = []));
        list.push(position);
      });
    }
    return direct.get(categoryId) ?? [];
  };
  // The whole catalogue in stable order once; a list is then its items' ranks sorted as numbers.
  let ranked: { rankOf: Int32Array; byRank: readonly CaseGalleryItem[] } | null = null;
  const prepare = () => {
    if (ranked) return;
    const order = items.map((_, position) => position);
    order.sort((a, b) => compareShowroomItems(items[a]!, items[b]!) || a - b);
    const rankOf = new Int32Array(items.length);
    order.forEach((position, rank) => {
      rankOf[position] = rank;
    });
    ranked = { rankOf, byRank: order.map((position) => items[position]!) };
  };

  const lists = new Map<string, readonly CaseGalleryItem[]>();
  const build = (categoryId: string): readonly CaseGalleryItem[] => {
    const positions: number[] = [];
    for (const id of indexes.descendantsOf(categoryId) ?? [categoryId]) for (const position of directOf(id)) positions.push(position);
    if (positions.length <= smallList && !ranked) {
      positions.sort((a, b) => compareShowroomItems(items[a]!, items[b]!) || a - b);
      return positions.map((position) => items[position]!);
    }
    prepare();
    const { rankOf, byRank } = ranked!;
    const ranks = new Int32Array(positions.length);
    positions.forEach((position, i) => {
      ranks[i] = rankOf[position]!;
    });
    ranks.sort();
    return Array.from(ranks, (rank) => byRank[rank]!);
  };

  return {
    itemsOf(categoryId) {
      if (categoryId === null) return NO_ITEMS;
      let list = lists.get(categoryId);
      if (list) {
        lists.delete(categoryId);
      } else {
        list = build(categoryId);
        if (lists.size >= kept) lists.delete(lists.keys().next().value!);
      }
      lists.set(categoryId, list);
      return list;
    },
    prepare,
  };
}

export interface ShowroomCategorySearch {
  /** The categories of the top category's subtree that match `query`, as `searchShowroomCategories` orders them. */
  search(topId: string, query: string, limit?: number): CaseGalleryCategory[];
  /** Prepares the given top categories now rather than on their first search. */
  prepare(topIds: Iterable<string>): void;
}

interface Candidate {
  category: CaseGalleryCategory;
  form: string;
}

/** The search of each top category, with its candidates' search forms in result order, made on first use. */
export function createShowroomCategorySearch(
  indexes: Pick<ShowroomIndexes, 'descendantsOf' | 'categoryById' | 'positionById'>,
  shownTitle: (category: CaseGalleryCategory) => string,
): ShowroomCategorySearch {
  const byTop = new Map<string, readonly Candidate[]>();
  const position = (category: CaseGalleryCategory) => indexes.positionById.get(category.id) ?? Number.MAX_SAFE_INTEGER;
  const candidatesOf = (topId: string): readonly Candidate[] => {
    let candidates = byTop.get(topId);
    if (candidates) return candidates;
    const list: Candidate[] = [];
    for (const id of indexes.descendantsOf(topId) ?? []) {
      const category = indexes.categoryById.get(id);
      if (category) list.push({ category, form: showroomSearchForm(shownTitle(category)) });
    }
    list.sort((a, b) => compareSearchResults(a.category, b.category, position(a.category), position(b.category)));
    candidates = list;
    byTop.set(topId, candidates);
    return candidates;
  };
  return {
    search(topId, query, limit = CATEGORY_SEARCH_LIMIT) {
      const needle = showroomSearchForm(query);
      if (needle === '') return [];
      const found: CaseGalleryCategory[] = [];
      for (const candidate of candidatesOf(topId)) {
        if (found.length >= limit) break;
        if (candidate.form.includes(needle)) found.push(candidate.category);
      }
      return found;
    },
    prepare(topIds) {
      for (const id of topIds) candidatesOf(id);
    },
  };
}
