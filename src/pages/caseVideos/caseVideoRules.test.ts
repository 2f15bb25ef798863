// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { CaseVideoCatalog, CaseVideoItem } from '../../services/caseVideoCatalog';
import { NIVRA_STATIC_ORIGIN } from '../../services/trustedUrls';
import {
  ALL_CATEGORIES,
  caseFooterText,
  caseVideoAspectRatio,
  caseVideoSourceLabel,
  caseVideoTabs,
  correctedCaseCategory,
  filterCaseVideos,
  mergeCaseVideoCatalogs,
  nextRevealedCount,
  normalizeStoredCaseVideos,
  reelCaptionText,
  steppedReelIndex,
} from './caseVideoRules';

const V = `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases`;

function reel(id: string, categoryId = 'home', extra: Partial<CaseVideoItem> = {}): CaseVideoItem {
  return { id, title: `案例 ${id}`, categoryId, videoUrl: `${V}/${id}/master.mp4`, sourceOrder: 0, ...extra };
}

function catalog(videos: CaseVideoItem[], categories = [{ id: 'home', title: '整家实景', sourceOrder: 0 }]): CaseVideoCatalog {
  return { schemaVersion: 2, categories, videos };
}

describe('merging the CDN catalogue with the stored fallback', () => {
  const cdn = catalog(
    [reel('a'), reel('b', 'kitchen', { title: '云端 b' })],
    [
      { id: 'kitchen', title: '厨房（云端）', sourceOrder: 3 },
      { id: 'home', title: '整家实景', sourceOrder: 0 },
    ],
  );
  const fallback = catalog(
    [
      reel('b', 'kitchen', { title: '本地 b' }), // same id
      reel('c', 'home', { videoUrl: `${V}/a/master.mp4` }), // another id, same file
      reel('d', 'bedroom'),
    ],
    [
      { id: 'kitchen', title: '厨房（本地）', sourceOrder: 0 },
      { id: 'bedroom', title: '卧室', sourceOrder: 1 },
      { id: 'study', title: '书房', sourceOrder: 1 },
    ],
  );
  const merged = mergeCaseVideoCatalogs(cdn, fallback);

  it('skips a fallback video whose id or file the CDN already lists; the CDN entry stays', () => {
    expect(merged.videos.map((video) => [video.id, video.title])).toEqual([
      ['a', '案例 a'],
      ['b', '云端 b'],
      ['d', '案例 d'],
    ]);
  });

  it('unites categories by id, the CDN entry winning, ordered by sourceOrder and stable on ties', () => {
    expect(merged.categories.map((category) => `${category.id}:${category.title}`)).toEqual(['home:整家实景', 'bedroom:卧室', 'study:书房', 'kitchen:厨房（云端）']);
  });
});

describe('the stored fallback file', () => {
  it.each([
    ['missing members', {}],
    ['not an object', 'broken'],
    ['null', null],
  ])('%s gives an empty catalogue', (_label, value) => {
    expect(normalizeStoredCaseVideos(value)).toMatchObject({ schemaVersion: 1, brand: 'NIVRA', categories: [], videos: [] });
  });

  it('keeps categories as they are, turns a null cover into none and leaves out files outside the case folder', () => {
    const stored = normalizeStoredCaseVideos({
      caseCategories: [{ id: 'home', title: '整家实景', sourceOrder: 4, icon: 'house' }],
      caseFallbackVideos: [
        { id: 'x', title: 'X', subtitle: '三居室', categoryId: 'home', duration: '00:06', coverUrl: null, videoUrl: `${V}/x/master.mp4`, sourceOrder: 0 },
        { id: 'y', title: 'Y', categoryId: 'home', coverUrl: `${V}/y/poster.jpg`, videoUrl: `${V}/y/master.mp4`, sourceOrder: 1 },
        { id: 'z', title: 'Z', categoryId: 'home', videoUrl: 'https://elsewhere.example/z.mp4' },
        { id: 'w', title: 'W', categoryId: 'home', videoUrl: `${NIVRA_STATIC_ORIGIN}/nivra/videos/brand/w/master.mp4` },
      ],
    });
    expect(stored.categories).toEqual([{ id: 'home', title: '整家实景', sourceOrder: 4 }]);
    expect(stored.videos.map((video) => video.id)).toEqual(['x', 'y']);
    expect(stored.videos[0]).not.toHaveProperty('coverUrl');
    expect(stored.videos[0]).toMatchObject({ subtitle: '三居室', duration: '00:06' });
    expect(stored.videos[1]!.coverUrl).toBe(`${V}/y/poster.jpg`);
  });
});

describe('tabs and filtering', () => {
  const data = catalog(
    [
      reel('1', 'home', { title: '成都 · 奶油风 Loft' }),
      reel('2', 'kitchen', { title: '岛台厨房', subtitle: '北京 · LOFT 公寓' }),
      reel('3', 'home', { title: '天津 · 全屋' }),
    ],
    [
      { id: 'home', title: '整家实景', sourceOrder: 0 },
      { id: 'empty', title: '商业空间', sourceOrder: 1 },
      { id: 'kitchen', title: '厨房空间', sourceOrder: 2 },
    ],
  );

  it('offers all with the total, then each category that has videos', () => {
    expect(caseVideoTabs(data)).toEqual([
      { id: ALL_CATEGORIES, title: '全部', count: 3 },
      { id: 'home', title: '整家实景', count: 2 },
      { id: 'kitchen', title: '厨房空间', count: 1 },
    ]);
  });

  it.each([
    [ALL_CATEGORIES, '', ['1', '2', '3']],
    [ALL_CATEGORIES, '  loft ', ['1', '2']],
    ['home', 'LOFT', ['1']],
    ['kitchen', '北京', ['2']],
    ['empty', '', []],
    [ALL_CATEGORIES, '   ', ['1', '2', '3']],
    [ALL_CATEGORIES, '上海', []],
  ])('category %s, query "%s"', (category, query, ids) => {
    expect(filterCaseVideos(data.videos, category, query).map((video) => video.id)).toEqual(ids);
  });

  it('returns an unknown stored category to all but keeps one without videos', () => {
    expect(correctedCaseCategory(data, 'gone')).toBe(ALL_CATEGORIES);
    expect(correctedCaseCategory(data, 'empty')).toBe('empty');
    expect(correctedCaseCategory(data, ALL_CATEGORIES)).toBe(ALL_CATEGORIES);
  });
});

describe('labels and paging', () => {
  it.each([
    ['network', false, '云端目录已同步'],
    ['network', true, '云端繁忙 · 使用本地目录'],
    ['stale-cache', false, '案例目录已就绪'],
    ['cache', false, '案例目录已就绪'],
    [undefined, false, '案例目录已就绪'],
  ] as const)('source %s, stale %s: %s', (source, stale, label) => {
    expect(caseVideoSourceLabel(source, stale)).toBe(label);
  });

  it.each([
    [{ aspectRatio: 1.7778, pixelWidth: 360, pixelHeight: 640 }, 1.7778],
    [{ aspectRatio: 0, pixelWidth: 640, pixelHeight: 360 }, 640 / 360],
    [{ pixelWidth: 640 }, 9 / 16],
    [{}, 9 / 16],
  ])('aspect ratio of %j', (video, ratio) => {
    expect(caseVideoAspectRatio(video)).toBeCloseTo(ratio, 6);
  });

  it('reveals 36 more per page, never beyond the list, and words the footer', () => {
    expect(nextRevealedCount(42, 120)).toBe(78);
    expect(nextRevealedCount(114, 120)).toBe(120);
    expect(caseFooterText(78, 120)).toBe('已显示 78 / 120 条案例');
    expect(caseFooterText(120, 120)).toBe('已显示全部 120 条案例');
  });

  it.each([
    [0, 1, 1, 0],
    [0, -1, 1, 0],
    [1, 1, 2, 0],
    [0, -1, 2, 1],
    [4, 1, 10, 5],
  ] as const)('from %i by %i in a list of %i goes to %i', (index, step, length, expected) => {
    expect(steppedReelIndex(index, step, length)).toBe(expected);
  });

  it('captions a reel with its category, or a stand-in, and two-digit positions', () => {
    expect(reelCaptionText('厨房空间', 2, 12)).toBe('厨房空间 · 03 / 12');
    expect(reelCaptionText(undefined, 99, 120)).toBe('案例视频 · 100 / 120');
  });
});
