// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { HALVERN_PRODUCT_CATALOG_URL, NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';
import type { NivraHalvernProductContent } from './nivraHalvernProductCatalog.generated';
import { decodeProducts, mergeHalvernProductContent, type ProductsContent } from './products';

const C = NIVRA_STATIC_ORIGIN;
const texture = (name: string) => `${C}/nivra/material-textures/2026-07-24-v1/display/ab/${name}.webp`;
const line = (name: string) => `${C}/nivra/product-catalog/2026-08-14-halvern-v1/display/cd/${name}.webp`;

function fixture() {
  return {
    schemaVersion: 1,
    categories: [
      { id: 'door-panel', title: '门板系列', shortTitle: '门板', category: '门板系列', icon: 'GRIDVIEW', itemCount: 1, unknownMember: 'dropped' },
      { id: 'soft-furnishing', title: '软装系列', category: '软装系列', icon: 'SOFT_FURNISHING' },
    ],
    materialCollections: [{ id: '0123456789abcdef', title: '烤漆系列', category: '材质系列', itemCount: 1 }],
    products: [
      {
        id: 'material-kq-104',
        title: '珍珠白 KQ-104',
        category: '门板系列',
        imageUrl: texture('pearl'),
        thumbnailUrl: null,
        collection: '烤漆系列',
        isMaterialSample: true,
        highlights: ['耐刮擦'],
        source: 'material',
      },
      {
        id: 'halvern-curtain-01',
        title: '晨雾遮光窗帘',
        category: '软装系列',
        imageUrl: '',
        assets: [{ role: 'hero', label: '主视觉', imageUrl: line('hero'), thumbnailUrl: line('hero-thumb') }],
      },
    ],
  };
}

type Fixture = ReturnType<typeof fixture>;

describe('decodeProducts', () => {
  it('reads a valid document with the defaults of missing members', () => {
    const content = decodeProducts(fixture());
    expect(content.categories[0]).toEqual({
      id: 'door-panel',
      title: '门板系列',
      subtitle: '',
      shortTitle: '门板',
      category: '门板系列',
      icon: 'GRIDVIEW',
      description: '',
      itemCount: 1,
    });
    expect(content.categories[1]?.itemCount).toBe(0);
    expect(content.products[0]).toMatchObject({ imageUrl: texture('pearl'), thumbnailUrl: null, imageResource: null, isMaterialSample: true });
    expect(content.products[0]).not.toHaveProperty('assets');
    expect(content.products[1]).toMatchObject({ subtitle: '', imageUrl: null, thumbnailUrl: null, collection: null, isMaterialSample: false, highlights: [] });
    expect(content.products[1]?.assets).toEqual([{ role: 'hero', label: '主视觉', sortOrder: 0, imageUrl: line('hero'), thumbnailUrl: line('hero-thumb') }]);
    expect(content).not.toHaveProperty('schemaVersion');
  });

  it('reads missing material collections as none; the same id in a product and a category is fine', () => {
    const value: Partial<Fixture> = fixture();
    delete value.materialCollections;
    value.products![0]!.id = 'door-panel';
    expect(decodeProducts(value).materialCollections).toEqual([]);
  });

  const product = (value: Fixture) => value.products[0] as Record<string, unknown>;
  const asset = (value: Fixture) => value.products[1]!.assets![0] as Record<string, unknown>;
  const breaks: Array<[string, (value: Fixture) => void, string]> = [
    ['two products with one id', (v) => (v.products[1]!.id = v.products[0]!.id), '内容ID重复'],
    ['two categories with one id', (v) => (v.categories[1]!.id = 'door-panel'), '内容ID重复'],
    ['two material collections with one id', (v) => v.materialCollections.push({ ...v.materialCollections[0]! }), '内容ID重复'],
    ['an oversized text', (v) => (product(v).description = '长'.repeat(20_001)), '数值过大：期望 string <=20000 字符'],
    ['an empty id', (v) => (product(v).id = ''), '数值过小：期望 string >=1 字符'],
    ['an id of 129 characters', (v) => (product(v).id = 'x'.repeat(129)), '数值过大：期望 string <=128 字符'],
    ['501 highlights', (v) => (product(v).highlights = Array<string>(501).fill('耐磨')), '数值过大：期望 array <=500 项'],
    ['501 categories', (v) => (v.categories = Array.from({ length: 501 }, (_, i) => ({ ...v.categories[0]!, id: `c${i}` }))), '数值过大：期望 array <=500 项'],
    ['a negative count', (v) => (v.categories[0]!.itemCount = -1), '数值过小：期望 number >=0'],
    ['an unknown asset role', (v) => (asset(v).role = 'poster'), '无效选项：期望以下之一 "hero"|"gallery"|"swatch"|"style"'],
    ['an asset without a picture', (v) => delete asset(v).imageUrl, '无效输入：期望 string，实际接收 undefined'],
    ['an asset with an empty picture', (v) => (asset(v).thumbnailUrl = ''), '产品媒体地址不在可信范围内'],
    ['a picture in a "masters" folder', (v) => (product(v).imageUrl = `${C}/nivra/material-textures/2026-07-24-v1/display/masters/a.webp`), '产品媒体地址不在可信范围内'],
    ['a picture with a query', (v) => (product(v).imageUrl = `${texture('pearl')}?x-oss-process=image/resize`), '产品媒体地址不在可信范围内'],
    ['a picture with credentials', (v) => (product(v).thumbnailUrl = texture('pearl').replace('https://', 'https://user:secret@')), '产品媒体地址不在可信范围内'],
    ['a picture on another host', (v) => (product(v).imageUrl = 'https://images.example.net/nivra/material-textures/2026-07-24-v1/display/ab/a.webp'), '产品媒体地址不在可信范围内'],
    ['a picture over http', (v) => (product(v).imageUrl = texture('pearl').replace('https://', 'http://')), '产品媒体地址不在可信范围内'],
    ['a picture outside the product folders', (v) => (asset(v).imageUrl = `${C}/nivra/picture-gallery/ab/a.webp`), '产品媒体地址不在可信范围内'],
    ['a flag that is not a boolean', (v) => (product(v).isMaterialSample = 'true'), '无效输入：期望 boolean，实际接收 string'],
    ['a products list that is null', (v) => Object.assign(v, { products: null }), '无效输入：期望 数组，实际接收 空值(null)'],
  ];
  it.each(breaks)('fails the whole document on %s', (_name, breakIt, message) => {
    const value = fixture();
    breakIt(value);
    expect(() => decodeProducts(value)).toThrow(expect.objectContaining({ name: 'ServiceError', code: 'bad_response', message }));
  });

  it('fails on a value that is not an object', () => {
    expect(() => decodeProducts(null)).toThrow('无效输入：期望 object，实际接收 空值(null)');
  });
});

describe('mergeHalvernProductContent', () => {
  const asset = (name: string, label?: string) => ({
    role: 'gallery' as const,
    ...(label === undefined ? {} : { label }),
    sortOrder: 1,
    imageUrl: line(name),
    thumbnailUrl: line(`${name}-thumb`),
    imageSha256: 'a'.repeat(64),
    thumbnailSha256: 'b'.repeat(64),
    displayWidth: 1280,
    displayHeight: 960,
    thumbnailWidth: 960,
    thumbnailHeight: 720,
    focalX: 0.5,
    focalY: 0.5,
  });
  const lineProduct = (id: string, category: string, assets?: ReturnType<typeof asset>[]) => ({
    id,
    title: id,
    subtitle: '',
    category,
    description: '',
    source: '哈尔文软装',
    imageUrl: line(id),
    thumbnailUrl: line(`${id}-thumb`),
    imageResource: null,
    collection: '窗帘',
    isMaterialSample: false,
    highlights: ['遮光'],
    sortOrder: 0,
    assets: assets as ReturnType<typeof asset>[],
  });
  // Typed loosely: the merge must also cope with an asset without a label.
  const productLine = {
    categories: [
      { id: 'soft-furnishing', title: '哈尔文软装', subtitle: '窗帘 · 墙布', shortTitle: '软装', category: '软装系列', icon: 'soft-furnishing', itemCount: 99, description: '软装' },
      { id: 'art-wall', title: '艺术墙景', subtitle: '', shortTitle: '墙景', category: '艺术墙景系列', icon: 'art-wall', itemCount: 99, description: '' },
    ],
    materialCollections: [{ id: 'ignored', title: '不合并', subtitle: '', category: '材质系列', itemCount: 0 }],
    products: [
      lineProduct('halvern-curtain-01', '软装系列', [asset('a', '场景1')]),
      lineProduct('halvern-curtain-02', '软装系列', [asset('b')]),
      lineProduct('halvern-wall-01', '艺术墙景系列', undefined),
    ],
  } as unknown as NivraHalvernProductContent;
  const merge = (base: ProductsContent) => mergeHalvernProductContent(base, { catalogUrl: HALVERN_PRODUCT_CATALOG_URL, content: productLine });

  it('adds the product line after the stored products, keeping a stored product with the same id', () => {
    const base = decodeProducts(fixture());
    const merged = merge(base);
    expect(merged.products.map((product) => product.id)).toEqual(['material-kq-104', 'halvern-curtain-01', 'halvern-curtain-02', 'halvern-wall-01']);
    expect(merged.products[1]).toBe(base.products[1]);
    expect(merged.materialCollections).toBe(base.materialCollections);
  });

  it('reduces the line assets to what pages show and copies the highlights', () => {
    const merged = merge(decodeProducts(fixture()));
    const [, , second, wall] = merged.products;
    expect(second?.assets).toEqual([{ role: 'gallery', label: '', sortOrder: 1, imageUrl: line('b'), thumbnailUrl: line('b-thumb') }]);
    expect(wall?.assets).toEqual([]);
    expect(second?.highlights).toEqual(['遮光']);
    expect(second?.highlights).not.toBe(productLine.products[1]?.highlights);
  });

  it('takes the line texts for a stored category, keeps its icon, appends new categories and recounts', () => {
    const merged = merge(decodeProducts(fixture()));
    expect(merged.categories.map((category) => [category.id, category.title, category.icon, category.itemCount])).toEqual([
      ['door-panel', '门板系列', 'GRIDVIEW', 1],
      ['soft-furnishing', '哈尔文软装', 'SOFT_FURNISHING', 2],
      ['art-wall', '艺术墙景', 'art-wall', 1],
    ]);
  });

  it('refuses a product line whose catalogue address is not the trusted one', () => {
    const untrusted = { catalogUrl: HALVERN_PRODUCT_CATALOG_URL.replace('halvern-v1', 'halvern-v2'), content: productLine };
    expect(() => mergeHalvernProductContent(decodeProducts(fixture()), untrusted)).toThrow('哈尔文产品目录地址不在可信范围内');
  });
});
