import { afterEach, describe, expect, it, vi } from 'vitest';

const loadContentModule = vi.hoisted(() => vi.fn());
vi.mock('./contentModules', () => ({ loadContentModule }));
const hostAwareFetch = vi.hoisted(() => vi.fn());
vi.mock('./runtime', () => ({ hostAwareFetch }));

import {
  BUILT_IN_AI_TUTORIAL_CATALOG,
  formatTutorialDuration,
  loadAiTutorialCatalog,
  normalizedCatalog,
} from './aiTutorials';
import { NIVRA_STATIC_ORIGIN } from './trustedUrls';

const media = (id: string, file: string) => `${NIVRA_STATIC_ORIGIN}/nivra/videos/ai-tutorials/2026-08-20/${id}/${file}`;

function video(id: string, overrides: Record<string, unknown> = {}) {
  return {
    id,
    platformId: 'general',
    title: `课程 ${id}`,
    summary: '简介',
    coverUrl: media(id, 'poster.jpg'),
    videoUrl: media(id, 'master.mp4'),
    durationSeconds: 60,
    aspectRatio: 0.5625,
    pixelWidth: 720,
    pixelHeight: 1280,
    sourceOrder: 1,
    ...overrides,
  };
}

function catalog(overrides: Record<string, unknown> = {}) {
  return {
    schemaVersion: 1,
    updatedAt: '2026-08-20T10:00:00+08:00',
    title: ' NIVRA AI 学习中心 ',
    categories: [
      { id: 'general', title: '通用技巧', sourceOrder: 2 },
      { id: 'pai-design', title: '派设计', sourceOrder: 1 },
    ],
    videos: [video('a')],
    ...overrides,
  };
}

describe('normalizedCatalog', () => {
  it('trims texts, defaults tags and sorts categories and videos by order, then zh-CN title', () => {
    const result = normalizedCatalog(
      catalog({
        categories: [
          { id: 'z', title: '装修', sourceOrder: 3 },
          { id: 'general', title: '通用技巧', sourceOrder: 2 },
          { id: 'a', title: '安装', sourceOrder: 3 },
          { id: 'pai-design', title: '派设计', sourceOrder: 1 },
        ],
        videos: [video('v3', { title: '展示', sourceOrder: 2 }), video('v1', { sourceOrder: 0, tags: [' 快速出图 '] }), video('v2', { title: '安装', sourceOrder: 2 })],
      }),
    );
    expect(result.title).toBe('NIVRA AI 学习中心');
    expect(result.categories.map((c) => c.id)).toEqual(['pai-design', 'general', 'a', 'z']);
    expect(result.videos.map((v) => v.id)).toEqual(['v1', 'v2', 'v3']);
    expect(result.videos[0]!.tags).toEqual(['快速出图']);
    expect(result.videos[1]!.tags).toEqual([]);
  });

  it.each([
    ['a video of an unknown category', { videos: [video('x', { platformId: 'kujiale' })] }, '课程分类不存在：kujiale'],
    ['a cover on another host', { videos: [video('x', { coverUrl: 'https://evil.example/nivra/videos/ai-tutorials/x/poster.jpg' })] }, '课程资源地址不可信：x'],
    ['a video outside the tutorial folder', { videos: [video('x', { videoUrl: `${NIVRA_STATIC_ORIGIN}/nivra/videos/brand/x.mp4` })] }, '课程资源地址不可信：x'],
    ['a plain-http video', { videos: [video('x', { videoUrl: media('x', 'master.mp4').replace('https:', 'http:') })] }, '课程资源地址不可信：x'],
    ['schema version 2', { schemaVersion: 2 }, 'AI 教学目录版本暂不受支持'],
    ['a title of 81 characters', { title: '题'.repeat(81) }, /title/],
    ['an empty update time', { updatedAt: '  ' }, /updatedAt/],
    ['33 categories', { categories: Array.from({ length: 33 }, (_, i) => ({ id: `c${i}`, title: `分类${i}`, sourceOrder: i })) }, /categories/],
    ['a duration of zero', { videos: [video('x', { durationSeconds: 0 })] }, /durationSeconds/],
    ['a duration above a day', { videos: [video('x', { durationSeconds: 86_401 })] }, /durationSeconds/],
    ['a fractional width', { videos: [video('x', { pixelWidth: 720.5 })] }, /pixelWidth/],
    ['an aspect ratio above 8', { videos: [video('x', { aspectRatio: 8.5 })] }, /aspectRatio/],
    ['13 tags', { videos: [video('x', { tags: Array.from({ length: 13 }, (_, i) => `t${i}`) })] }, /tags/],
    ['a tag of 31 characters', { videos: [video('x', { tags: ['签'.repeat(31)] })] }, /tags\[0\]/],
    ['a negative order', { videos: [video('x', { sourceOrder: -1 })] }, /sourceOrder/],
  ])('refuses the whole catalogue for %s', (_name, change, message) => {
    expect(() => normalizedCatalog(catalog(change))).toThrow(message);
  });

  it('accepts the built-in catalogue', () => {
    const result = normalizedCatalog(BUILT_IN_AI_TUTORIAL_CATALOG);
    expect(result.videos.map((v) => [v.id, v.platformId, v.durationSeconds])).toEqual([
      ['pai-ai-efficiency', 'pai-design', 38],
      ['ai-interactive-presentation', 'general', 125],
    ]);
    expect(result.videos[0]!.videoUrl).toBe(`${NIVRA_STATIC_ORIGIN}/nivra/videos/ai-tutorials/2026-07-28/pai-ai-efficiency/master.mp4`);
  });
});

describe('formatTutorialDuration', () => {
  it.each([
    [59, '0:59'],
    [60, '1:00'],
    [125, '2:05'],
    [3_700, '61:40'],
    [0, '0:00'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(formatTutorialDuration(seconds)).toBe(text);
  });
});

describe('loadAiTutorialCatalog', () => {
  afterEach(() => {
    loadContentModule.mockReset();
    hostAwareFetch.mockReset();
  });

  /** The stand-in service answers from the fallback: the module was never delivered. */
  async function loadThroughFallback() {
    loadContentModule.mockImplementation(async (_module: string, _decode: unknown, options: { fallback: () => Promise<unknown> }) => ({
      data: await options.fallback(),
      source: 'fallback',
    }));
    return loadAiTutorialCatalog({ forceRefresh: true });
  }

  it('reads the module with the catalogue decoder, progressively', async () => {
    const data = normalizedCatalog(catalog());
    loadContentModule.mockResolvedValue({ data, source: 'network' });
    await expect(loadAiTutorialCatalog()).resolves.toEqual({ data, source: 'network' });
    expect(loadContentModule).toHaveBeenCalledWith('ai-learning', normalizedCatalog, expect.objectContaining({ progressive: true, forceRefresh: false }));
  });

  it('falls back to the standalone catalogue on the CDN, asked for JSON', async () => {
    hostAwareFetch.mockResolvedValue(new Response(JSON.stringify(catalog()), { status: 200 }));
    const result = await loadThroughFallback();
    expect(result.source).toBe('fallback');
    expect(result.data.videos.map((v) => v.id)).toEqual(['a']);
    const [url, init] = hostAwareFetch.mock.calls[0]!;
    expect(url).toBe(`${NIVRA_STATIC_ORIGIN}/nivra/videos/ai-tutorials/catalog.json`);
    expect(init.headers).toEqual({ Accept: 'application/json' });
  });

  it.each([
    ['a failure status', () => new Response('', { status: 503 })],
    ['a catalogue with an unknown category', () => new Response(JSON.stringify(catalog({ videos: [video('x', { platformId: 'nope' })] })), { status: 200 })],
    ['broken JSON', () => new Response('{', { status: 200 })],
  ])('uses the built-in courses after %s', async (_name, answer) => {
    hostAwareFetch.mockResolvedValue(answer());
    const result = await loadThroughFallback();
    expect(result.source).toBe('fallback');
    expect(result.data.videos.map((v) => v.id)).toEqual(['pai-ai-efficiency', 'ai-interactive-presentation']);
  });

  it('uses the built-in courses when the network is down', async () => {
    hostAwareFetch.mockRejectedValue(new TypeError('Failed to fetch'));
    const result = await loadThroughFallback();
    expect(result.data.title).toBe('NIVRA AI 学习中心');
  });
});
