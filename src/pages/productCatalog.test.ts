// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { ProductAsset, ProductItem, ProductsContent } from '../content/products';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';
import {
  ALL,
  correctedProductChoices,
  filterProducts,
  matchesProductQuery,
  productCardImageUrl,
  productCatalog,
  productCollectionScope,
  productDetailMedia,
  productDetailPath,
  productNeighbours,
  productSearchText,
  summarizeProductCollections,
} from './productCatalog';

const display = (name: string) => `${NIVRA_STATIC_ORIGIN}/nivra/material-textures/2026-07-24-v1/display/ab/${name}.webp`;
const thumb = (name: string) => `${NIVRA_STATIC_ORIGIN}/nivra/material-textures/2026-07-24-v1/thumbnails/ab/${name}.webp`;
const refused = `${NIVRA_STATIC_ORIGIN}/nivra/masters/ab/raw.webp`;

function product(id: string, category: string, collection: string | null, extra: Partial<ProductItem> = {}): ProductItem {
  return {
    id,
    title: id,
    subtitle: '',
    category,
    description: '',
    source: '',
    imageUrl: null,
    thumbnailUrl: null,
    imageResource: null,
    collection,
    isMaterialSample: false,
    highlights: [],
    ...extra,
  };
}

const DOOR = '门板系列';
const WALL = '墙板系列';
const products = [
  product('d1', DOOR, '吸塑系列', { isMaterialSample: true }),
  product('w1', WALL, null),
  product('d2', DOOR, ' 烤漆系列 ', { isMaterialSample: true }),
  product('d3', DOOR, '吸塑系列', { isMaterialSample: true }),
  product('d4', DOOR, null),
  product('w2', WALL, '  '),
  product('d5', DOOR, null),
];
const byId = (id: string) => products.find((item) => item.id === id)!;

function content(items: ProductItem[]): ProductsContent {
  return {
    categories: [
      { id: 'door-panel', title: DOOR, subtitle: '', shortTitle: '门板', category: DOOR, icon: '', description: '', itemCount: 0 },
      { id: 'wall-panel', title: WALL, subtitle: '', shortTitle: '墙板', category: WALL, icon: '', description: '', itemCount: 0 },
    ],
    products: items,
    materialCollections: [],
  };
}

describe('grouping by system and collection', () => {
  it.each([
    ['all products', products, [['吸塑系列', 2], ['烤漆系列', 1]]],
    ['a system', productCollectionScope(products, DOOR), [['吸塑系列', 2], ['烤漆系列', 1]]],
    ['a system whose collections are blank', productCollectionScope(products, WALL), []],
    ['no products', [], []],
  ] as const)('summaries of %s, trimmed, in order of first appearance', (_name, items, expected) => {
    expect(summarizeProductCollections(items).map((summary) => [summary.title, summary.itemCount])).toEqual(expected);
  });

  it.each([
    [DOOR, ['d1', 'd2', 'd3', 'd4', 'd5']],
    [WALL, ['w1', 'w2']],
    [null, ['d1', 'd2', 'd3']],
    ['', ['d1', 'd2', 'd3']],
  ])('the collection scope of %s', (name, ids) => {
    expect(productCollectionScope(products, name).map((item) => item.id)).toEqual(ids);
  });
});

describe('filter', () => {
  const catalog = productCatalog(content([
    product('a', DOOR, '吸塑系列', { title: 'Nordic 橡木', subtitle: 'NV-D101' }),
    product('b', DOOR, null, { title: '墨绿静音平开门', subtitle: 'nv-d102' }),
    product('c', WALL, '吸塑系列', { title: '岩板墙', subtitle: 'W-1' }),
  ]));
  const shown = (categoryName: string | null, collection: string, query: string) =>
    filterProducts(catalog, { categoryName, collection, query }).map((item) => item.id);

  it.each([
    ['', ['a', 'b', 'c']],
    ['   ', ['a', 'b', 'c']],
    ['  nv-d10 ', ['a', 'b']],
    ['NORDIC', ['a']],
    ['nordic 橡木', ['a']],
    ['吸塑', ['a', 'c']],
    ['静音', ['b']],
    ['NV-D102', ['b']],
    ['nordic  橡木', []],
    ['不存在', []],
  ])('text %j', (query, ids) => {
    expect(shown(null, ALL, query)).toEqual(ids);
  });

  it.each([
    [DOOR, ALL, '', ['a', 'b']],
    [DOOR, '吸塑系列', '', ['a']],
    [null, '吸塑系列', '', ['a', 'c']],
    [WALL, '吸塑系列', 'nv', []],
    [DOOR, ALL, 'w-1', []],
  ])('system %s, collection %s, text %j', (categoryName, collection, query, ids) => {
    expect(shown(categoryName, collection, query)).toEqual(ids);
  });

  it('searches title, subtitle and collection lower-cased', () => {
    const item = product('x', DOOR, '烤漆 GLOSS', { title: 'Oak', subtitle: 'NV-1' });
    expect(productSearchText(item)).toBe('oak nv-1 烤漆 gloss');
    expect(matchesProductQuery(productSearchText(item), ' Oak NV ')).toBe(true);
    expect(matchesProductQuery(productSearchText(product('y', DOOR, null, { title: 'Oak' })), 'oak  ')).toBe(true);
  });

  it('gives the identical view model for the same content', () => {
    const same = content([]);
    expect(productCatalog(same)).toBe(productCatalog(same));
  });
});

describe('stored choices after new content', () => {
  const { categories } = content([]);
  const collections = [{ title: '吸塑系列', itemCount: 2 }];
  it.each([
    ['door-panel', '吸塑系列', 'door-panel', '吸塑系列'],
    ['door-panel', '旧系列', 'door-panel', ALL],
    ['removed', '吸塑系列', ALL, ALL],
    [ALL, ALL, ALL, ALL],
    [ALL, '旧系列', ALL, ALL],
  ])('%s / %s → %s / %s', (categoryId, collection, expectedCategory, expectedCollection) => {
    expect(correctedProductChoices(categories, collections, categoryId, collection)).toEqual({ categoryId: expectedCategory, collection: expectedCollection });
  });
});

describe('neighbours', () => {
  it.each([
    // in a collection: only that collection, in catalogue order, no wrap
    ['d1', 0, 2, null, 'd3'],
    ['d3', 1, 2, 'd1', null],
    ['d2', 0, 1, null, null],
    // without a collection: every product of the system
    ['d4', 3, 5, 'd3', 'd5'],
    ['d5', 4, 5, 'd4', null],
    ['w1', 0, 2, null, 'w2'],
    ['w2', 1, 2, 'w1', null],
  ])('%s stands at %i of %i between %s and %s', (id, index, count, previous, next) => {
    const neighbours = productNeighbours(products, byId(id));
    expect([neighbours.index, neighbours.count, neighbours.previous?.id ?? null, neighbours.next?.id ?? null]).toEqual([index, count, previous, next]);
  });
});

describe('pictures', () => {
  const asset = (role: ProductAsset['role'], name: string, sortOrder: number, label = ''): ProductAsset => ({
    role,
    label,
    sortOrder,
    imageUrl: display(name),
    thumbnailUrl: thumb(name),
  });

  it.each([
    ['the thumbnail first', { imageUrl: display('a'), thumbnailUrl: thumb('a') }, thumb('a')],
    ['the image when the thumbnail is refused', { imageUrl: display('a'), thumbnailUrl: refused }, display('a')],
    ['nothing when both are refused', { imageUrl: refused, thumbnailUrl: null }, null],
  ])('card image: %s', (_name, urls, expected) => {
    expect(productCardImageUrl(product('p', DOOR, null, urls))).toBe(expected);
  });

  it('orders assets by sort order (stable), trims labels and drops refused pictures', () => {
    const media = productDetailMedia(
      product('p', DOOR, null, {
        imageUrl: display('main'),
        assets: [
          asset('style', 's', 3, ' 现代 '),
          asset('gallery', 'g2', 1),
          { ...asset('gallery', 'bad', 0), thumbnailUrl: refused },
          asset('swatch', 'w', 1, '胡桃'),
          asset('hero', 'h', 0),
        ],
      }),
    );
    expect(media.map((item) => [item.role, item.label, item.displayUrl])).toEqual([
      ['hero', '', display('h')],
      ['gallery', '', display('g2')],
      ['swatch', '胡桃', display('w')],
      ['style', '现代', display('s')],
    ]);
  });

  it.each([
    ['an accepted image', { imageUrl: display('m'), thumbnailUrl: thumb('m') }, [[display('m'), thumb('m')]]],
    ['only an image', { imageUrl: display('m'), thumbnailUrl: null }, [[display('m'), display('m')]]],
    ['only a thumbnail', { imageUrl: refused, thumbnailUrl: thumb('m') }, [[thumb('m'), thumb('m')]]],
    ['nothing accepted', { imageUrl: refused, thumbnailUrl: null }, []],
  ])('without usable assets, %s gives one main picture', (_name, urls, expected) => {
    const media = productDetailMedia(product('p', DOOR, null, { ...urls, assets: [{ ...asset('hero', 'x', 0), imageUrl: refused }] }));
    expect(media.map((item) => [item.displayUrl, item.thumbnailUrl])).toEqual(expected);
    for (const item of media) expect([item.role, item.label]).toEqual(['hero', '产品主图']);
  });

  it('encodes ids with characters that need escaping once', () => {
    expect(productDetailPath('a b/c%')).toBe('/products/a%20b%2Fc%25');
  });
});
