import { beforeEach, describe, expect, it, vi } from 'vitest';

const mocks = vi.hoisted(() => ({
  loadContentModule: vi.fn(),
  cdnGalleryLoad: vi.fn(),
  cdnVideosLoad: vi.fn(),
  createRuntimeAdapter: vi.fn(),
}));

vi.mock('../../services/contentModules', () => ({ loadContentModule: mocks.loadContentModule }));
vi.mock('../../services/runtime', () => ({ createRuntimeAdapter: mocks.createRuntimeAdapter }));
vi.mock('../../services/remoteCatalogs', () => ({
  createNivraCatalogRepositories: () => ({ caseGallery: { load: mocks.cdnGalleryLoad }, caseVideos: { load: mocks.cdnVideosLoad } }),
}));

import { decodeManagedCaseGallery, errorMessage, getNivraCatalogRepositories } from './catalogs';

const calledAt = new Date('2026-12-16T10:00:00Z');

beforeEach(() => {
  mocks.createRuntimeAdapter.mockResolvedValue({ now: () => calledAt });
});

describe('decodeManagedCaseGallery', () => {
  it('turns an empty module into a catalogue with only the root "全部图片"', () => {
    const catalog = decodeManagedCaseGallery({
      schemaVersion: 1,
      catalogVersion: 'v0',
      brand: 'NIVRA',
      rootCategoryId: 'anything',
      featuredCategoryIds: ['x'],
      source: { system: 'library', branch: 'main', categoryCount: 12, imageCount: 40 },
      categories: [],
      items: [],
    });
    expect(catalog.schemaVersion).toBe(2);
    expect(catalog.rootCategoryId).toBe('nivra-picture-root');
    expect(catalog.featuredCategoryIds).toEqual([]);
    expect(catalog.source).toEqual({ system: 'library', branch: 'main', categoryCount: 0, imageCount: 0 });
    expect(catalog.categories).toEqual([
      expect.objectContaining({ id: 'nivra-picture-root', parentId: null, title: '全部图片', path: [], depth: 0, totalCount: 0, isLeaf: true }),
    ]);
    expect(catalog.items).toEqual([]);
  });

  it('decodes anything else strictly', () => {
    expect(() => decodeManagedCaseGallery({ schemaVersion: 2, categories: [], items: [{}] })).toThrow();
    expect(() => decodeManagedCaseGallery(null)).toThrow('案例目录格式无效');
  });
});

describe('getNivraCatalogRepositories', () => {
  it('is one accessor, reads the module first and reports the CDN fallback as "stale-cache" at the call time', async () => {
    const accessor = await getNivraCatalogRepositories();
    expect(await getNivraCatalogRepositories()).toBe(accessor);
    expect(mocks.createRuntimeAdapter).toHaveBeenCalledTimes(1);

    mocks.cdnGalleryLoad.mockResolvedValue({ data: 'cdn-gallery', source: 'network', cachedAt: new Date(0) });
    mocks.loadContentModule.mockImplementationOnce(async (module: string, _decode: unknown, options: { fallback: () => Promise<unknown>; forceRefresh: boolean; progressive: boolean }) => {
      expect([module, options.forceRefresh, options.progressive]).toEqual(['case-gallery', true, true]);
      return { data: await options.fallback(), source: 'fallback' };
    });
    expect(await accessor.caseGallery.load({ forceRefresh: true })).toEqual({ data: 'cdn-gallery', source: 'stale-cache', cachedAt: calledAt });
    expect(mocks.cdnGalleryLoad).toHaveBeenCalledWith({ forceRefresh: true });

    mocks.loadContentModule.mockResolvedValueOnce({ data: 'module-videos', source: 'cache', revision: 3 });
    expect(await accessor.caseVideos.load()).toEqual({ data: 'module-videos', source: 'cache', cachedAt: calledAt, managed: true });
    mocks.loadContentModule.mockImplementationOnce(async (_m: string, _d: unknown, options: { fallback: () => Promise<unknown> }) => ({ data: await options.fallback(), source: 'fallback' }));
    mocks.cdnVideosLoad.mockResolvedValue({ data: 'cdn-videos', source: 'cache', cachedAt: new Date(0) });
    expect(await accessor.caseVideos.load()).toMatchObject({ data: 'cdn-videos', source: 'stale-cache', managed: false });
  });
});

describe('errorMessage', () => {
  it.each([
    [new Error('远程目录暂时无法载入'), '远程目录暂时无法载入'],
    [new Error('  '), '兜底'],
    ['文本', '兜底'],
    [undefined, '兜底'],
  ])('%j', (error, expected) => {
    expect(errorMessage(error, '兜底')).toBe(expected);
  });
});
