// The loaders' wiring to the content-module service and their stored-file fallbacks. The service
// itself is replaced by a stand-in that records each call and answers from the module data or,
// like the real service on a device that never received the module, from the fallback.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ContentLoadOptions } from '../services/contentModules';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';

vi.mock('../services/contentModules', () => ({ loadContentModule: vi.fn() }));
vi.mock('../services/appAuth', () => ({ currentAppSession: vi.fn(() => null) }));

type Loaders = typeof import('./index');
type LoadContentModule = typeof import('../services/contentModules').loadContentModule;

const C = NIVRA_STATIC_ORIGIN;
let content: Loaders;
let loadContentModule: ReturnType<typeof vi.mocked<LoadContentModule>>;
let currentAppSession: ReturnType<typeof vi.fn>;
let storedFiles: Record<string, unknown>;
let fetchMock: ReturnType<typeof vi.fn>;

/** The stand-in service answers every load from the fallback: the module was never delivered. */
function answerFromFallback() {
  loadContentModule.mockImplementation(async (_module, _decode, options?: ContentLoadOptions<unknown>) => ({
    data: await options!.fallback!(),
    source: 'fallback' as const,
  }));
}

beforeEach(async () => {
  // Fresh loaders (their stored reads last for the page's lifetime) over reset stand-ins.
  vi.resetModules();
  vi.resetAllMocks();
  content = await import('./index');
  loadContentModule = vi.mocked((await import('../services/contentModules')).loadContentModule);
  currentAppSession = vi.mocked((await import('../services/appAuth')).currentAppSession) as unknown as ReturnType<typeof vi.fn>;
  storedFiles = {};
  fetchMock = vi.fn(async (path: string) => {
    if (!(path in storedFiles)) return new Response('not found', { status: 404 });
    const body = storedFiles[path];
    return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status: 200 });
  });
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('the loaders ask the content-module service', () => {
  const cases: Array<[keyof Loaders, string, keyof Loaders]> = [
    ['loadProducts', 'products', 'decodeProducts'],
    ['loadVideos', 'videos', 'decodeVideos'],
    ['loadLegacyCases', 'legacy-cases', 'decodeLegacyCases'],
    ['loadBrand', 'brand', 'decodeBrand'],
    ['loadShowroomPolicy', 'showroom', 'decodeShowroom'],
    ['loadDocuments', 'documents', 'decodeDocuments'],
  ];
  it.each(cases)('%s reads module %j in public scope with a progressive read', async (loader, module, decoder) => {
    const data = { decoded: true };
    loadContentModule.mockResolvedValue({ data, source: 'cache', revision: 3 });
    const load = content[loader] as (options?: { forceRefresh?: boolean }) => Promise<unknown>;

    await expect(load({ forceRefresh: true })).resolves.toBe(data);
    expect(loadContentModule).toHaveBeenCalledWith(module, content[decoder], {
      scope: 'public',
      progressive: true,
      forceRefresh: true,
      fallback: expect.any(Function),
    });
    await load();
    expect(loadContentModule.mock.calls[1]?.[2]).toMatchObject({ forceRefresh: false });
  });

  it('reads the documents in member scope while signed in', async () => {
    currentAppSession.mockReturnValue({ accessToken: 'token', user: { tenantId: 1, dealerId: 2, userId: 3 } });
    loadContentModule.mockResolvedValue({ data: {}, source: 'network' });
    await content.loadDocuments();
    expect(loadContentModule.mock.calls[0]?.[2]).toMatchObject({ scope: 'member' });
  });

  it('passes the service failure on', async () => {
    loadContentModule.mockRejectedValue(new Error('内容栏目无效'));
    await expect(content.loadVideos()).rejects.toThrow('内容栏目无效');
  });
});

describe('fallbacks while the service never delivered the module', () => {
  beforeEach(answerFromFallback);

  it('products: the stored file merged with the product line, read once from the browser cache', async () => {
    storedFiles['/content/products.json'] = {
      schemaVersion: 1,
      categories: [{ id: 'soft-furnishing', title: '软装系列', category: '软装系列', icon: 'SOFT_FURNISHING', itemCount: 0 }],
      materialCollections: [],
      products: [{ id: 'halvern-curtain-01', title: '门店样品', category: '软装系列', imageUrl: null, thumbnailUrl: null, highlights: [] }],
    };
    const first = await content.loadProducts();
    const line = (await import('./nivraHalvernProductCatalog.generated')).nivraHalvernProductContent;

    expect(first.products).toHaveLength(line.products.length);
    expect(first.products[0]?.title).toBe('门店样品');
    const softFurnishing = first.categories.find((category) => category.id === 'soft-furnishing');
    expect(softFurnishing?.icon).toBe('SOFT_FURNISHING');
    expect(softFurnishing?.itemCount).toBe(first.products.filter((product) => product.category === '软装系列').length);

    expect(await content.loadProducts()).toBe(first);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock).toHaveBeenCalledWith('/content/products.json', { cache: 'force-cache' });
  });

  it('documents: only the public entries of the stored file, decoded', async () => {
    storedFiles['/content/documents.json'] = {
      sections: [],
      documents: [
        { id: 'guide', access: 'PUBLIC_PRESENTATION', source: { type: 'pageBundle', localUrl: '/content/documents/guide/manifest.json' } },
        { id: 'policy', access: 'INTERNAL_REFERENCE', source: { type: 'pageBundle', localUrl: '/content/documents/policy/manifest.json' } },
        { id: 'untagged', source: { type: 'generated' } },
      ],
    };
    const library = await content.loadDocuments();
    expect(library.documents.map((document) => document.id)).toEqual(['guide']);
    expect(library.documents[0]).toMatchObject({ title: '', isListed: true, pageCount: 0 });
  });

  it('documents: a stored entry that breaks a rule fails the fallback', async () => {
    storedFiles['/content/documents.json'] = {
      sections: [],
      documents: [{ id: 'price', access: 'PUBLIC_PRESENTATION', source: { type: 'publicAsset', url: `${C}/nivra/app-content/media/member/price.pdf`, mimeType: 'application/pdf' } }],
    };
    await expect(content.loadDocuments()).rejects.toThrow('公开 PDF 地址或文件类型无效');
  });

  it('videos and legacy cases: the stored files as they stand', async () => {
    const videos = { schemaVersion: 1, caseCategories: [{ id: 'kitchen' }], brandVideos: [], caseFallbackVideos: [] };
    const legacy = { schemaVersion: 1, categories: [], cases: [], summary: { total: 0 } };
    storedFiles['/content/videos.json'] = videos;
    storedFiles['/content/legacy-cases.json'] = legacy;
    expect(await content.loadVideos()).toEqual(videos);
    expect(await content.loadLegacyCases()).toEqual(legacy);
  });

  it('brand: an empty story; showroom: the built-in policy', async () => {
    expect(await content.loadBrand()).toEqual({ hero: {}, company: {} });
    const policy = await content.loadShowroomPolicy();
    expect(policy.visibleTopCategories.map((category) => [category.id, category.title, category.sourceOrder])).toEqual([
      ['20371064', '门墙柜', 0],
      ['20322107', '风格一', 1],
      ['20322116', '风格二', 2],
      ['20322109', '空间', 3],
      ['20322113', '功能件', 4],
      ['20322115', '五金件', 5],
      ['21233899', '设计案例', 6],
      ['21349651', '工艺展示', 7],
    ]);
    expect({ ...policy.titleAliases }).toEqual({ 门墙柜: '门墙柜', 风格: '风格一', 风格2: '风格二', 空间: '空间', 新工艺: '工艺展示' });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('a missing stored file fails with its status and stays failed until the page reloads', async () => {
    await expect(content.loadVideos()).rejects.toThrow('内容载入失败（404）');
    storedFiles['/content/videos.json'] = { brandVideos: [] };
    await expect(content.loadVideos()).rejects.toThrow('内容载入失败（404）');
    await expect(content.readStoredContent('/content/videos.json')).rejects.toThrow('内容载入失败（404）');
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('a stored file that is not JSON fails as invalid content', async () => {
    storedFiles['/content/legacy-cases.json'] = '{"categories": [';
    await expect(content.loadLegacyCases()).rejects.toThrow(expect.objectContaining({ code: 'bad_response', message: '内容格式无效' }));
  });
});
