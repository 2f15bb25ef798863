// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { CaseGalleryCatalog, CaseGalleryCategory } from '../../services/caseGalleryCatalog';
import { BUILT_IN_SHOWROOM_POLICY } from '../../content/showroom';
import {
  buildShowroomIndexes,
  normalizedShowroomTitle,
  normalizedTitleAliases,
  resolvedShowroomTitle,
  resolveVisibleShowroomTopCategories,
  searchShowroomCategories,
  showroomItemsOf,
  showroomPositionText,
  showroomSaveProgressText,
  showroomSourceLabel,
  showroomThumbnailWindow,
  stableShowroomCategories,
  stableShowroomItems,
} from './showroomRules';
import { centeredThumbnailScrollLeft, visibleCategoryScrollLeft } from '../../components/media/showroomLayout';

function category(id: string, parentId: string | null, title: string, extra: Partial<CaseGalleryCategory> = {}): CaseGalleryCategory {
  return {
    id,
    parentId,
    title,
    path: [],
    depth: parentId === null ? 0 : 1,
    sortOrder: 0,
    sourceOrder: 0,
    directCount: 0,
    totalCount: 0,
    isLeaf: false,
    iconKey: '',
    ...extra,
  };
}

const aliases = normalizedTitleAliases(BUILT_IN_SHOWROOM_POLICY.titleAliases);

describe('titles', () => {
  it.each([
    ['风格 2', '风格2'],
    [' 新\t工\n艺 ', '新工艺'],
    ['L\u3000型', 'L型'],
  ])('normalises %j to %j', (title, expected) => {
    expect(normalizedShowroomTitle(title)).toBe(expected);
  });

  it('normalises alias keys and leaves the values alone', () => {
    expect(normalizedTitleAliases({ '风格 2': '风格 二', 空间: '空间' })).toEqual({ 风格2: '风格 二', 空间: '空间' });
  });

  it.each([
    ['entry title wins', '风格 2', '门墙柜', '风格二'],
    ['blank entry title uses the catalogue title', '  ', '风格 2', '风格二'],
    ['no alias: the normalised title', undefined, '五金 件', '五金件'],
    ['alias of the normalised catalogue title', '', '新 工艺', '工艺展示'],
    ['an inherited member is no alias', undefined, 'constructor', 'constructor'],
  ])('%s', (_, entryTitle, catalogueTitle, expected) => {
    expect(resolvedShowroomTitle({ title: catalogueTitle }, entryTitle, aliases)).toBe(expected);
  });
});

describe('stable orders', () => {
  it('orders categories by sort order, then source order (else catalogue position, else 0), then position', () => {
    const positions = new Map([
      ['a', 0],
      ['b', 1],
      ['c', 2],
      ['d', 3],
    ]);
    const list = [
      { id: 'c', sortOrder: 1, sourceOrder: 5 },
      { id: 'a', sortOrder: 1, sourceOrder: 5 },
      { id: 'b', sortOrder: 0, sourceOrder: 9 },
      { id: 'd', sortOrder: 1, sourceOrder: undefined },
      { id: 'x', sortOrder: 1, sourceOrder: undefined },
    ];
    // d: no source order → its position 3; x: unknown everywhere → 0, then last by position.
    expect(stableShowroomCategories(list, positions).map((c) => c.id)).toEqual(['b', 'x', 'd', 'a', 'c']);
    expect(list[0]!.id).toBe('c');
  });

  it('orders items by sort order, then source order, then given position', () => {
    const items = [
      { id: '1', sortOrder: 2, sourceOrder: 0 },
      { id: '2', sortOrder: 1, sourceOrder: 7 },
      { id: '3', sortOrder: 1, sourceOrder: 3 },
      { id: '4', sortOrder: 1, sourceOrder: 3 },
    ];
    expect(stableShowroomItems(items).map((i) => i.id)).toEqual(['3', '4', '2', '1']);
  });
});

describe('visible top categories', () => {
  const catalog: Pick<CaseGalleryCatalog, 'rootCategoryId' | 'categories'> = {
    rootCategoryId: 'root',
    categories: [
      category('root', null, '全部图片'),
      category('a', 'root', '门墙柜'),
      category('b', 'root', '风格 2'),
      category('c', 'a', '木门', { depth: 2 }),
    ],
  };

  it('keeps direct children of the root in policy order, with shown titles', () => {
    const visible = resolveVisibleShowroomTopCategories(catalog, {
      visibleTopCategories: [
        { id: 'b', title: '', sourceOrder: 2 },
        { id: 'c', title: '木门', sourceOrder: 0 },
        { id: 'missing', title: '无', sourceOrder: 0 },
        { id: 'a', title: '门 墙 柜', sourceOrder: 1 },
      ],
      titleAliases: { 风格2: '风格二' },
    });
    expect(visible.map((top) => [top.id, top.displayTitle])).toEqual([
      ['a', '门墙柜'],
      ['b', '风格二'],
    ]);
  });

  it('keeps policy position between equal source orders and is empty when nothing survives', () => {
    const policy = (ids: string[]) => ({ visibleTopCategories: ids.map((id) => ({ id, title: '', sourceOrder: 0 })), titleAliases: {} });
    expect(resolveVisibleShowroomTopCategories(catalog, policy(['b', 'a'])).map((t) => t.id)).toEqual(['b', 'a']);
    expect(resolveVisibleShowroomTopCategories(catalog, policy(['c', 'root']))).toEqual([]);
  });
});

describe('indexes and item lists', () => {
  const categories = [
    category('root', null, '全部图片'),
    category('top', 'root', '门墙柜'),
    category('child2', 'top', '护墙板', { sortOrder: 1, depth: 2 }),
    category('child1', 'top', '木门', { sortOrder: 0, depth: 2 }),
    category('leaf', 'child1', '平开门', { depth: 3 }),
    category('other', 'root', '空间'),
  ];
  const indexes = buildShowroomIndexes({ categories });
  const item = (id: string, categoryId: string, sortOrder = 0) => ({ id, categoryId, sortOrder, sourceOrder: 0 }) as never;

  it('sorts children and collects descendants, the category itself included', () => {
    expect(indexes.childrenOf('top').map((c) => c.id)).toEqual(['child1', 'child2']);
    expect([...indexes.descendantsOf('top')!].sort()).toEqual(['child1', 'child2', 'leaf', 'top']);
    expect(indexes.descendantsOf('top')).toBe(indexes.descendantsOf('top'));
    expect(indexes.descendantsOf('nope')).toBeUndefined();
  });

  it('lists the images of every depth below a top category whose own list is empty', () => {
    const items = [item('1', 'leaf', 1), item('2', 'other'), item('3', 'child2', 0)];
    expect(showroomItemsOf(items, 'top', indexes.descendantsOf('top')).map((i: { id: string }) => i.id)).toEqual(['3', '1']);
    expect(showroomItemsOf(items, 'leaf', undefined).map((i: { id: string }) => i.id)).toEqual(['1']);
    expect(showroomItemsOf(items, null, undefined)).toEqual([]);
  });
});

describe('rail geometry', () => {
  it.each([
    ['centred', 400, 2000, 1000, 100, 850],
    ['clamped at the start', 400, 2000, 20, 100, 0],
    ['clamped at the end', 400, 2000, 1950, 50, 1600],
    ['rail wider than its content', 400, 300, 200, 100, 0],
  ])('centredThumbnailScrollLeft: %s', (_, railWidth, scrollWidth, left, width, expected) => {
    expect(centeredThumbnailScrollLeft(railWidth, scrollWidth, left, width)).toBe(expected);
  });

  it.each([
    ['fully visible: no move', 400, 2000, 300, 500, 150, 300],
    ['visible within the one-pixel slack', 400, 2000, 300, 305, 390, 300],
    ['cut at the right edge: centred', 400, 2000, 300, 650, 100, 500],
    ['cut at the left edge: centred', 400, 2000, 300, 290, 100, 140],
    ['current position out of range is clamped first', 400, 1000, 900, 700, 100, 600],
    ['no rail width: current', 0, 1000, 120, 700, 100, 120],
    ['no item width: current', 400, 1000, 120, 900, 0, 120],
  ])('visibleCategoryScrollLeft: %s', (_, railWidth, scrollWidth, current, left, width, expected) => {
    expect(visibleCategoryScrollLeft(railWidth, scrollWidth, current, left, width)).toBe(expected);
  });
});

describe('thumbnail window', () => {
  it.each([
    [50, 10, { start: 0, end: 50, hiddenBefore: 0, hiddenAfter: 0 }],
    [96, 95, { start: 0, end: 96, hiddenBefore: 0, hiddenAfter: 0 }],
    [200, 149, { start: 104, end: 200, hiddenBefore: 104, hiddenAfter: 0 }],
    [200, 50, { start: 18, end: 114, hiddenBefore: 18, hiddenAfter: 86 }],
    [200, 0, { start: 0, end: 96, hiddenBefore: 0, hiddenAfter: 104 }],
  ])('%i items, index %i', (count, index, expected) => {
    expect(showroomThumbnailWindow(count, index)).toEqual(expected);
  });
});

describe('category search', () => {
  const top = category('top', 'root', '五金件', { depth: 1 });
  const candidates: CaseGalleryCategory[] = [top];
  for (let i = 0; i < 30; i += 1) {
    candidates.push(category(`deep${i}`, 'top', `五金 配件${i}`, { depth: 3 - (i % 2), sortOrder: 30 - i }));
  }
  candidates.push(category('hinge', 'top', '铰链', { depth: 2 }));
  const positions = new Map(candidates.map((c, i) => [c.id, i]));
  const titled = (c: CaseGalleryCategory) => c.title;

  it('finds the top itself first, shallowest first, at most 18', () => {
    const found = searchShowroomCategories(' 五 金 ', candidates, titled, positions);
    expect(found).toHaveLength(18);
    expect(found[0]!.id).toBe('top');
    const depths = found.map((c) => c.depth);
    expect(depths).toEqual([...depths].sort((a, b) => a - b));
    // Depth 2 before depth 3; within a depth by sort order.
    expect(found.slice(1, 16).every((c) => c.depth === 2)).toBe(true);
    expect(found[1]!.sortOrder).toBeLessThan(found[2]!.sortOrder);
  });

  it('matches shown titles case-insensitively without whitespace, and nothing for a blank query', () => {
    const list = [category('a', 'r', 'PUR 封边'), category('b', 'r', 'pet 肤感')];
    expect(searchShowroomCategories('pur封', list, titled, new Map()).map((c) => c.id)).toEqual(['a']);
    expect(searchShowroomCategories('PET', list, titled, new Map()).map((c) => c.id)).toEqual(['b']);
    expect(searchShowroomCategories('   ', list, titled, new Map())).toEqual([]);
  });
});

describe('texts', () => {
  it.each([
    ['network', false, '目录已同步'],
    ['network', true, '正在使用本地目录'],
    ['stale-cache', false, '目录已就绪'],
    ['cache', false, '目录已就绪'],
    [undefined, false, '载入展厅'],
  ] as const)('source %s, stale %s: %s', (source, stale, label) => {
    expect(showroomSourceLabel(source, stale)).toBe(label);
  });

  it.each([
    [{ downloadedBytes: 10, percentage: 41.6 }, '正在保存 42%'],
    [{ downloadedBytes: 1_572_864 }, '正在保存 1.5 MB'],
    [{ downloadedBytes: 0 }, '正在保存原图'],
    [undefined, '正在保存原图'],
  ])('progress %j', (progress, text) => {
    expect(showroomSaveProgressText(progress)).toBe(text);
  });

  it('pads positions to two digits', () => {
    expect(showroomPositionText(2, 12)).toBe('03 / 12');
    expect(showroomPositionText(119, 120)).toBe('120 / 120');
  });
});
