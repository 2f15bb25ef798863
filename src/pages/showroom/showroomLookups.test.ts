// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { CaseGalleryCategory, CaseGalleryItem } from '../../services/caseGalleryCatalog';
import { createShowroomCategorySearch, createShowroomItemLists } from './showroomLookups';
import { buildShowroomIndexes, searchShowroomCategories, showroomItemsOf } from './showroomRules';

// A tree of 1 + 3 + 9 + 27 categories under a root, and 400 items spread over them with
// repeated sort and source orders, so that every tie-break of the stable order is exercised.
const categories: CaseGalleryCategory[] = [
  { id: 'root', parentId: null, title: '全部图片', path: [], depth: 0, sortOrder: 0, sourceOrder: 0, directCount: 0, totalCount: 0, isLeaf: false, iconKey: '' },
];
const titles = ['客厅', '卧室', '三居 室'];
const grow = (parentId: string, depth: number) => {
  if (depth > 3) return;
  for (let i = 0; i < 3; i += 1) {
    const id = `${parentId}.${i}`;
    categories.push({ id, parentId, title: `${titles[(i + depth) % 3]}${depth}`, path: [], depth, sortOrder: (i * 7) % 3, sourceOrder: i, directCount: 0, totalCount: 0, isLeaf: depth === 3, iconKey: '' });
    grow(id, depth + 1);
  }
};
grow('root', 1);
const items = Array.from({ length: 400 }, (_, n) => ({
  id: `i${n}`,
  categoryId: categories[1 + ((n * 13) % (categories.length - 1))]!.id,
  sortOrder: n % 4,
  sourceOrder: (n * 7) % 5,
})) as unknown as CaseGalleryItem[];
const indexes = buildShowroomIndexes({ categories });

describe('item lists', () => {
  const ids = (list: readonly CaseGalleryItem[]) => list.map((item) => item.id);

  it.each([
    ['each list sorted on its own', Number.POSITIVE_INFINITY],
    ['the catalogue-wide order', 0],
  ])('gives what showroomItemsOf gives: %s', (_, smallList) => {
    const lists = createShowroomItemLists(items, indexes, { smallList });
    for (const category of categories) {
      expect(ids(lists.itemsOf(category.id))).toEqual(ids(showroomItemsOf(items, category.id, indexes.descendantsOf(category.id))));
    }
    expect(lists.itemsOf('unknown')).toEqual([]);
    expect(lists.itemsOf(null)).toEqual([]);
  });

  it('keeps the same list for a category asked for again, until it is among the least recent', () => {
    const lists = createShowroomItemLists(items, indexes, { kept: 2 });
    const first = lists.itemsOf('root.0');
    expect(lists.itemsOf('root.0')).toBe(first);
    lists.itemsOf('root.1');
    expect(lists.itemsOf('root.0')).toBe(first);
    lists.itemsOf('root.1');
    lists.itemsOf('root.2');
    expect(lists.itemsOf('root.0')).not.toBe(first);
    expect(ids(lists.itemsOf('root.0'))).toEqual(ids(first));
  });
});

describe('category search', () => {
  const shownTitle = (category: CaseGalleryCategory) => category.title.replace(/\s+/gu, '');
  const search = createShowroomCategorySearch(indexes, shownTitle);

  it.each([['室'], ['三居室'], ['客厅2'], [' 卧 '], ['无此分类'], ['  ']])('gives what searchShowroomCategories gives for %j', (query) => {
    for (const top of ['root.0', 'root.1.2', 'root']) {
      const candidates = [...indexes.descendantsOf(top)!].map((id) => indexes.categoryById.get(id)!);
      const expected = searchShowroomCategories(query, candidates, shownTitle, indexes.positionById);
      expect(search.search(top, query).map((c) => c.id)).toEqual(expected.map((c) => c.id));
    }
  });

  it('stops at the limit', () => {
    expect(search.search('root', '室', 5)).toHaveLength(5);
  });
});
