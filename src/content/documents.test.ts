import { describe, expect, it } from 'vitest';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';
import { decodeDocuments, decodePageManifest } from './documents';

const C = NIVRA_STATIC_ORIGIN;
const ASSET_ID = '3dfe6369-3840-4abe-b9ac-30e4f98ecb10';

const manifest = (pagePattern = 'pages/guide_%02d.jpg', thumbnailPattern = 'thumbnails/guide_%02d.jpg') => ({
  id: 'guide',
  version: 1,
  title: '材料指南',
  pageArrangement: 'single_pages',
  spreadCount: 2,
  singlePageCount: 2,
  spreadWidth: 2560,
  spreadHeight: 1440,
  pagePattern,
  thumbnailPattern,
  sourceSha256: 'c'.repeat(64),
});

function fixture() {
  return {
    schemaVersion: 1,
    contentBaseUrl: `${C}/nivra/app-content/2026-08-04-v1`,
    remoteDocumentsBaseUrl: `${C}/nivra/app-content/2026-08-04-v1/documents`,
    sections: [{ id: 'PRODUCT_MATERIALS', title: '产品与材料', subtitle: '' }],
    documents: [
      { id: 'brand', title: '品牌画册', access: 'PUBLIC_PRESENTATION', source: { type: 'generated', localUrl: null } },
      {
        id: 'guide',
        title: '材料指南',
        access: 'PUBLIC_PRESENTATION',
        pageCount: 2,
        source: {
          type: 'pageBundle',
          localUrl: '/content/documents/library/nivra/guide/guide_manifest.json',
          assetDirectory: 'library/nivra/guide',
          format: 'SINGLE_PAGES',
          baseUrl: `${C}/nivra/app-content/2026-08-04-v1/documents/library/nivra/guide/`,
          manifest: manifest(),
        },
      },
      { id: 'price-list', access: 'PUBLIC_PRESENTATION', source: { type: 'publicAsset', url: `${C}/nivra/app-content/media/public/price-list.pdf`, mimeType: 'application/pdf' } },
      { id: 'policy', access: 'INTERNAL_REFERENCE', notice: '仅限内部使用', source: { type: 'privateAsset', assetId: ASSET_ID, mimeType: 'application/pdf' } },
      {
        id: 'training',
        access: 'RESTRICTED_ARCHIVE',
        isListed: false,
        source: {
          type: 'pageBundle',
          manifest: manifest('training_%02d.jpg', 'training_thumb_%02d.jpg'),
          pageAssets: { 'training_01.jpg': ASSET_ID, constructor: ASSET_ID },
          thumbnailAssets: { 'training_thumb_01.jpg': ASSET_ID },
        },
      },
      { id: 'checklist', source: { type: 'article', localUrl: null, body: '安装验收检查清单', relatedDocumentId: 'guide', relatedActionTitle: null } },
      { id: 'partner', access: 'PUBLIC_PRESENTATION', source: { type: 'website', url: 'https://partner.example.com/' } },
    ],
  };
}

type Fixture = ReturnType<typeof fixture>;
type Entry = Record<string, unknown> & { source: Record<string, unknown> };
const doc = (value: Fixture, id: string) => value.documents.find((entry) => entry.id === id) as unknown as Entry;

describe('decodeDocuments', () => {
  it('reads a valid library with the defaults of missing members', () => {
    const library = decodeDocuments(fixture());
    expect(library.schemaVersion).toBe(1);
    expect(library).not.toHaveProperty('contentBaseUrl');
    expect(library.documents.map((entry) => entry.id)).toEqual(['brand', 'guide', 'price-list', 'policy', 'training', 'checklist', 'partner']);
    const checklist = library.documents[5];
    expect(checklist).toMatchObject({ title: '', subtitle: '', typeLabel: '', pageCount: 0, access: 'INTERNAL_REFERENCE', isListed: true });
    expect(checklist?.source).toEqual({ type: 'article', localUrl: null, body: '安装验收检查清单', relatedDocumentId: 'guide', relatedActionTitle: null });
    expect(library.documents[1]?.source.manifest).toMatchObject({ pageArrangement: 'single_pages', spreadCount: 2 });
    expect(library.documents[4]?.isListed).toBe(false);
  });

  it('reads missing library members as their defaults', () => {
    const library = decodeDocuments({ sections: [], documents: [] });
    expect(library).toEqual({ schemaVersion: 1, remoteDocumentsBaseUrl: '', sections: [], documents: [] });
  });

  it('keeps page-asset maps free of inherited members', () => {
    const assets = decodeDocuments(fixture()).documents[4]?.source.pageAssets;
    expect(assets?.['training_01.jpg']).toBe(ASSET_ID);
    expect(assets?.constructor).toBe(ASSET_ID);
    expect(assets?.toString).toBeUndefined();
  });

  const breaks: Array<[string, (value: Fixture) => void, string]> = [
    ['two documents with one id', (v) => (doc(v, 'partner').id = 'guide'), '资料ID重复'],
    ['an internal document naming a stored file', (v) => (doc(v, 'policy').source.localUrl = '/content/documents/policy.pdf'), '登录可见资料必须使用接口内容，不再读取旧内置文件'],
    ['a document without access naming a stored file', (v) => (doc(v, 'checklist').source.localUrl = '/content/checklist.md'), '登录可见资料必须使用接口内容，不再读取旧内置文件'],
    ['a public PDF in the member folder', (v) => (doc(v, 'price-list').source.url = `${C}/nivra/app-content/media/member/price-list.pdf`), '公开 PDF 地址或文件类型无效'],
    ['a public PDF with credentials', (v) => (doc(v, 'price-list').source.url = `${C}/nivra/app-content/media/public/price-list.pdf`.replace('https://', 'https://user:pw@')), '公开 PDF 地址或文件类型无效'],
    ['a public PDF with a query', (v) => (doc(v, 'price-list').source.url = `${C}/nivra/app-content/media/public/price-list.pdf?download=1`), '公开 PDF 地址或文件类型无效'],
    ['a public PDF on another host', (v) => (doc(v, 'price-list').source.url = 'https://files.example.net/nivra/app-content/media/public/price-list.pdf'), '公开 PDF 地址或文件类型无效'],
    ['a public PDF of another type', (v) => (doc(v, 'price-list').source.mimeType = 'text/html'), '公开 PDF 地址或文件类型无效'],
    ['a public PDF without an address', (v) => delete doc(v, 'price-list').source.url, '公开 PDF 地址或文件类型无效'],
    ['a private file without an asset id', (v) => delete doc(v, 'policy').source.assetId, '私有资料缺少资源标识'],
    ['page images in the member folder', (v) => (doc(v, 'guide').source.baseUrl = `${C}/nivra/app-content/media/member/guide/`), '分页图片地址不在公开 OSS 范围内'],
    ['page images on another host', (v) => (doc(v, 'guide').source.baseUrl = 'https://oss.example.net/nivra/app-content/guide/'), '分页图片地址不在公开 OSS 范围内'],
    ['a member page bundle without a manifest', (v) => delete doc(v, 'training').source.manifest, '登录可见分页资料缺少排版或文件地址'],
    ['a member page bundle without page addresses', (v) => delete doc(v, 'training').source.pageAssets, '登录可见分页资料缺少排版或文件地址'],
    ['a page pattern that climbs out', (v) => (doc(v, 'guide').source.manifest = manifest('pages/../../secret_%02d.jpg')), '分页图片路径无效'],
    ['a page pattern from the root', (v) => (doc(v, 'guide').source.manifest = manifest('/pages/guide_%02d.jpg')), '分页图片路径无效'],
    ['a thumbnail pattern with a space', (v) => (doc(v, 'training').source.manifest = manifest('training_%02d.jpg', 'training thumb_%02d.jpg')), '分页图片路径无效'],
    ['an unknown access level', (v) => (doc(v, 'policy').access = 'SECRET'), '无效选项：期望以下之一 "PUBLIC_PRESENTATION"|"INTERNAL_REFERENCE"|"RESTRICTED_ARCHIVE"'],
    ['an unknown source type', (v) => (doc(v, 'partner').source.type = 'ftp'), '无效选项：期望以下之一 "generated"|"article"|"pageBundle"|"website"|"privateAsset"|"publicAsset"'],
    ['an unknown page arrangement', (v) => (doc(v, 'guide').source.manifest = { ...manifest(), pageArrangement: 'double' }), '无效选项：期望以下之一 "single_pages"|"cover_spreads"'],
    ['an oversized article', (v) => (doc(v, 'checklist').source.body = '字'.repeat(1_000_001)), '数值过大：期望 string <=1000000 字符'],
    ['an oversized title', (v) => (doc(v, 'brand').title = '字'.repeat(20_001)), '数值过大：期望 string <=20000 字符'],
    ['a manifest without spreads', (v) => (doc(v, 'guide').source.manifest = { ...manifest(), spreadCount: 0 }), '数值过小：期望 number >=1'],
    ['a schema version that is not a number', (v) => Object.assign(v, { schemaVersion: '1' }), '无效输入：期望 数字，实际接收 string'],
    ['101 sections', (v) => (v.sections = Array.from({ length: 101 }, (_, i) => ({ id: `s${i}`, title: '', subtitle: '' }))), '数值过大：期望 array <=100 项'],
  ];
  it.each(breaks)('fails the whole library on %s', (_name, breakIt, message) => {
    const value = fixture();
    breakIt(value);
    expect(() => decodeDocuments(value)).toThrow(expect.objectContaining({ name: 'ServiceError', code: 'bad_response', message }));
  });

  it('reports the first rule a document breaks', () => {
    const value = fixture();
    Object.assign(doc(value, 'policy').source, { localUrl: '/content/policy.pdf', assetId: undefined });
    expect(() => decodeDocuments(value)).toThrow('登录可见资料必须使用接口内容，不再读取旧内置文件');
  });

  it('accepts a public page bundle that has only a stored manifest', () => {
    const value = fixture();
    Object.assign(doc(value, 'guide').source, { baseUrl: undefined, manifest: undefined });
    expect(decodeDocuments(value).documents[1]?.source.localUrl).toBe('/content/documents/library/nivra/guide/guide_manifest.json');
  });
});

describe('decodePageManifest', () => {
  it('reads a stored manifest; the manual of print spreads has no arrangement', () => {
    const { pageArrangement: _omitted, ...spreads } = { ...manifest(), spreadCount: 58, singlePageCount: 116 };
    expect(decodePageManifest(spreads)).toEqual({ ...spreads });
  });

  it.each([
    ['pages/../x_%02d.jpg', '分页图片路径无效'],
    ['pages/x_%02d.jpg?x=1', '分页图片路径无效'],
    ['', '分页图片路径无效'],
  ])('refuses the page pattern %j', (pattern, message) => {
    expect(() => decodePageManifest(manifest(pattern))).toThrow(message);
  });
});
