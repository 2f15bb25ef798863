// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { decodeCaseGalleryCatalog } from './caseGalleryCatalog';
import { NIVRA_STATIC_ORIGIN } from './trustedUrls';

const G = `${NIVRA_STATIC_ORIGIN}/nivra/picture-gallery/2026-08-04-v1`;

function category(id: string, parentId: string | null, title: string, extra: Record<string, unknown> = {}) {
  return { id, parentId, title, path: parentId ? [title] : [], depth: parentId ? 1 : 0, sortOrder: 0, sourceOrder: 1, directCount: 1, totalCount: 1, isLeaf: parentId !== null, iconKey: '', ...extra };
}

function item(id: string, categoryId: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    categoryId,
    title: `图片 ${id}`,
    sourceTitle: ' 原始标题 ',
    breadcrumb: ['门墙柜'],
    sortOrder: 0,
    sourceOrder: 0,
    thumbnailUrl: `${G}/thumbnails/aa/${id}.webp`,
    displayUrl: `${G}/display/aa/${id}.webp`,
    originalUrl: `${G}/originals/aa/${id}.jpg`,
    pixelWidth: 1280,
    pixelHeight: 854,
    displayWidth: 960,
    displayHeight: 640,
    thumbnailWidth: 240,
    thumbnailHeight: 160,
    sha256: 'ab'.repeat(32),
    sourceId: 'P1',
    ...extra,
  };
}

function catalog(): Record<string, unknown> & { categories: Array<Record<string, unknown>>; items: Array<Record<string, unknown>> } {
  return {
    schemaVersion: 2,
    catalogVersion: '2026-08-04-v1',
    brand: 'NIVRA',
    rootCategoryId: 'nivra-picture-root',
    featuredCategoryIds: ['doors', 'kitchens'],
    source: { system: 'nivra-picture-library', branch: 'release', categoryCount: 3, imageCount: 2 },
    categories: [
      category('nivra-picture-root', null, '全部图片', { sourceOrder: -1 }),
      category('doors', 'nivra-picture-root', '门墙柜'),
      category('kitchens', 'nivra-picture-root', '橱柜', { sourceOrder: undefined }),
    ],
    items: [item('1', 'doors'), item('2', 'kitchens')],
  };
}

type Catalog = ReturnType<typeof catalog>;

describe('decodeCaseGalleryCatalog', () => {
  it('decodes a valid catalogue, keeping the source title as sent and filling absent orders by position', () => {
    const decoded = decodeCaseGalleryCatalog(catalog());
    expect(decoded.categories.map((entry) => [entry.id, entry.sourceOrder])).toEqual([
      ['nivra-picture-root', 0],
      ['doors', 1],
      ['kitchens', 2],
    ]);
    expect(decoded.items[0]).toEqual(item('1', 'doors'));
    expect(decoded.source).toEqual({ system: 'nivra-picture-library', branch: 'release', categoryCount: 3, imageCount: 2 });
  });

  it('stores picture URLs in their normalised form', () => {
    const value = catalog();
    value.items[0]!.displayUrl = `  ${NIVRA_STATIC_ORIGIN.toUpperCase()}/nivra/picture-gallery/x/../y/1.webp `;
    expect(decodeCaseGalleryCatalog(value).items[0]!.displayUrl).toBe(`${NIVRA_STATIC_ORIGIN}/nivra/picture-gallery/y/1.webp`);
  });

  it('accepts schema 1 without the first-level index rules', () => {
    const value = catalog();
    value.schemaVersion = 1;
    value.rootCategoryId = 'top';
    value.featuredCategoryIds = undefined;
    value.categories = [category('top', null, '顶层'), category('a', 'top', 'A')];
    value.items = [item('1', 'a')];
    expect(decodeCaseGalleryCatalog(value).rootCategoryId).toBe('top');
  });

  const breaks: Array<[string, (value: Catalog) => unknown, string, string]> = [
    ['not an object', () => [], 'bad_response', '案例目录格式无效'],
    ['schema 3', (v) => ((v.schemaVersion = 3), v), 'unsupported_schema', '案例目录版本暂不受支持'],
    ['schema "2"', (v) => ((v.schemaVersion = '2'), v), 'unsupported_schema', '案例目录版本暂不受支持'],
    ['items not a list', (v) => ((v.items = {} as never), v), 'bad_response', '响应字段 items 类型无效'],
    ['too many items', (v) => ((v.items = new Array(100_001).fill(null)), v), 'response_too_large', '案例目录项目过多'],
    ['a category that is not an object', (v) => ((v.categories[1] = 'doors' as never), v), 'bad_response', '案例分类 1 无效'],
    ['an item that is not an object', (v) => ((v.items[1] = null as never), v), 'bad_response', '案例图片 1 无效'],
    ['an oversized title', (v) => ((v.items[1]!.title = 'x'.repeat(2_049)), v), 'bad_response', '响应字段 items[1].title 超出长度限制'],
    ['a blank title', (v) => ((v.categories[2]!.title = '  '), v), 'bad_response', '响应字段 categories[2].title 为空'],
    ['a missing member', (v) => (delete v.items[0]!.sha256, v), 'bad_response', '响应字段 items[0].sha256 缺失'],
    ['a numeric id', (v) => ((v.items[0]!.id = 7), v), 'bad_response', '响应字段 items[0].id 类型无效'],
    ['a depth over 64', (v) => ((v.categories[1]!.depth = 65), v), 'bad_response', '响应字段 categories[1].depth 数值无效'],
    ['a fractional width', (v) => ((v.items[0]!.pixelWidth = 1.5), v), 'bad_response', '响应字段 items[0].pixelWidth 数值无效'],
    ['a path of 33 texts', (v) => ((v.categories[1]!.path = new Array(33).fill('a')), v), 'bad_response', '响应字段 categories[1].path 项目过多'],
    ['an empty breadcrumb text', (v) => ((v.items[1]!.breadcrumb = ['a', '']), v), 'bad_response', '响应字段 items[1].breadcrumb[1] 为空'],
    ['sourceOrder −1 on a category with a parent', (v) => ((v.categories[1]!.sourceOrder = -1), v), 'bad_response', '响应字段 categories[1].sourceOrder 数值无效'],
    ['a URL outside the gallery', (v) => ((v.items[1]!.thumbnailUrl = `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases/a.jpg`), v), 'untrusted_url', '案例图片 1 地址不可信'],
    ['a URL on another host', (v) => ((v.items[0]!.originalUrl = 'https://elsewhere.example/nivra/picture-gallery/a.jpg'), v), 'untrusted_url', '案例图片 0 地址不可信'],
    ['a URL with credentials', (v) => ((v.items[0]!.displayUrl = G.replace('https://', 'https://user:pw@') + '/a.webp'), v), 'untrusted_url', '案例图片 0 地址不可信'],
    ['a URL with a fragment', (v) => ((v.items[0]!.displayUrl = `${G}/a.webp#x`), v), 'untrusted_url', '案例图片 0 地址不可信'],
    ['an http URL', (v) => ((v.items[0]!.displayUrl = `${G}/a.webp`.replace('https:', 'http:')), v), 'untrusted_url', '案例图片 0 地址不可信'],
    ['a duplicate category', (v) => ((v.categories[2]!.id = 'doors'), v), 'bad_response', '案例目录包含重复分类'],
    ['a root with a parent', (v) => ((v.categories[0] = category('nivra-picture-root', 'doors', '全部图片')), v), 'bad_response', '案例目录根分类无效'],
    ['a missing root', (v) => ((v.rootCategoryId = 'nowhere'), v), 'bad_response', '案例目录根分类无效'],
    ['a missing parent', (v) => ((v.categories[2]!.parentId = 'nowhere'), v), 'bad_response', '案例目录存在父级缺失的分类'],
    ['a second category without parent', (v) => ((v.categories[2]!.parentId = null), v), 'bad_response', '案例目录存在父级缺失的分类'],
    [
      'a cycle',
      (v) => (v.categories.push(category('x', 'y', 'X'), category('y', 'x', 'Y')), v),
      'bad_response',
      '案例目录存在循环分类',
    ],
    ['a duplicate item', (v) => ((v.items[1]!.id = '1'), v), 'bad_response', '案例目录包含重复图片'],
    ['an item in a missing category', (v) => ((v.items[1]!.categoryId = 'nowhere'), v), 'bad_response', '案例图片所属分类不存在'],
    ['a featured list missing a child of the root', (v) => ((v.featuredCategoryIds = ['doors']), v), 'bad_response', '案例目录一级分类索引无效'],
    ['a repeated featured id', (v) => ((v.featuredCategoryIds = ['doors', 'kitchens', 'doors']), v), 'bad_response', '案例目录一级分类索引无效'],
    ['another root title in schema 2', (v) => ((v.categories[0]!.title = '全部'), v), 'bad_response', '案例目录一级分类索引无效'],
    ['a source that is not an object', (v) => ((v.source = 'x'), v), 'bad_response', 'source 无效'],
    ['a negative image count', (v) => ((v.source = { system: 's', branch: 'b', categoryCount: 1, imageCount: -1 }), v), 'bad_response', '响应字段 source.imageCount 数值无效'],
    ['an oversized brand', (v) => ((v.brand = 'x'.repeat(129)), v), 'bad_response', '响应字段 brand 超出长度限制'],
    ['no catalogue version', (v) => (delete v.catalogVersion, v), 'bad_response', '响应字段 catalogVersion 缺失'],
  ];

  it.each(breaks)('refuses %s', (_name, change, code, message) => {
    expect(() => decodeCaseGalleryCatalog(change(catalog()))).toThrow(expect.objectContaining({ code, message }));
  });
});
