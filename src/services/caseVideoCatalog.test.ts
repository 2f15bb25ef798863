// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { decodeCaseVideoCatalog } from './caseVideoCatalog';
import { NIVRA_STATIC_ORIGIN } from './trustedUrls';

const V = `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases`;

function video(id: string, extra: Record<string, unknown> = {}) {
  return { id, title: `视频 ${id}`, categoryId: 'home', videoUrl: `${V}/${id}/master.mp4`, coverUrl: `${V}/${id}/poster.jpg`, sourceOrder: 5, ...extra };
}

function catalog(videos: unknown[], categories: unknown[] = [{ id: 'home', title: '整家实景' }]): Record<string, unknown> {
  return { schemaVersion: 2, catalogVersion: 'v1', brand: 'NIVRA', categories, videos };
}

const ids = (value: Record<string, unknown>) => decodeCaseVideoCatalog(value).videos.map((entry) => entry.id);

describe('decodeCaseVideoCatalog', () => {
  it('decodes a valid catalogue with the alternative member names', () => {
    const decoded = decodeCaseVideoCatalog(
      catalog(
        [
          video('a', { subtitle: ' 三居室 ', duration: '01:20', durationSeconds: 80, aspectRatio: 0.5625, pixelWidth: 360, pixelHeight: 640, createdAt: '2026-07-30', sourceRefs: [{ source: 's', id: '1' }, { source: 2 }] }),
          { id: 'b', title: '旧格式', categoryID: 'kitchen', remoteURL: `${V}/b/master.mp4`, coverURL: `${V}/b/poster.jpg` },
        ],
        [
          { id: ' home ', title: '整家实景', systemImage: 'house', order: 3, count: 1 },
          { id: 'kitchen', title: '厨房' },
        ],
      ),
    );
    expect(decoded.categories).toEqual([
      { id: 'kitchen', title: '厨房', sourceOrder: 1 },
      { id: 'home', title: '整家实景', systemImage: 'house', sourceOrder: 3, count: 1 },
    ]);
    expect(decoded.videos).toEqual([
      { id: 'b', title: '旧格式', categoryId: 'kitchen', videoUrl: `${V}/b/master.mp4`, coverUrl: `${V}/b/poster.jpg`, sourceOrder: 1 },
      {
        id: 'a',
        title: '视频 a',
        subtitle: '三居室',
        duration: '01:20',
        durationSeconds: 80,
        categoryId: 'home',
        coverUrl: `${V}/a/poster.jpg`,
        videoUrl: `${V}/a/master.mp4`,
        aspectRatio: 0.5625,
        pixelWidth: 360,
        pixelHeight: 640,
        sourceOrder: 5,
        createdAt: '2026-07-30',
        sourceRefs: [{ source: 's', id: '1' }],
      },
    ]);
    expect(decoded).toMatchObject({ schemaVersion: 2, catalogVersion: 'v1', brand: 'NIVRA' });
  });

  it('skips broken, repeated and untrusted entries', () => {
    const value = catalog(
      [
        video('keep'),
        'not an object',
        video('keep', { title: '重复' }),
        video(''),
        video('x'.repeat(257)),
        video('untitled', { title: ' ' }),
        video('elsewhere', { categoryId: 'missing' }),
        video('brand-film', { videoUrl: `${NIVRA_STATIC_ORIGIN}/nivra/videos/brand/f/master.mp4` }),
        video('foreign', { videoUrl: 'https://elsewhere.example/nivra/videos/cases/f.mp4' }),
        video('no-url', { videoUrl: undefined }),
      ],
      [{ id: 'home', title: '整家实景' }, { id: 'home', title: '重复分类' }, { id: '', title: '空' }, { id: 'missing', title: ' ' }, 7],
    );
    expect(ids(value)).toEqual(['keep']);
    expect(decodeCaseVideoCatalog(value).categories.map((entry) => entry.title)).toEqual(['整家实景']);
  });

  it('drops an untrusted cover and wrong optional numbers but keeps the video', () => {
    const [decoded] = decodeCaseVideoCatalog(
      catalog([video('a', { coverUrl: 'https://elsewhere.example/p.jpg', aspectRatio: 0, durationSeconds: -1, pixelWidth: 1.5, sourceOrder: -2 })]),
    ).videos;
    expect(decoded).toEqual({ id: 'a', title: '视频 a', categoryId: 'home', videoUrl: `${V}/a/master.mp4`, sourceOrder: 0 });
  });

  it('sorts by source order, then by title in Chinese collation order', () => {
    const value = catalog([video('1', { title: '上海', sourceOrder: 1 }), video('2', { title: '北京', sourceOrder: 1 }), video('3', { title: '成都', sourceOrder: 0 })]);
    expect(ids(value)).toEqual(['3', '2', '1']);
  });

  const failures: Array<[string, unknown, string, string]> = [
    ['not an object', 'x', 'bad_response', '案例视频目录格式无效'],
    ['schema 3', { ...catalog([video('a')]), schemaVersion: 3 }, 'unsupported_schema', '案例视频目录版本暂不受支持'],
    ['too many videos', catalog(new Array(100_001).fill(null)), 'response_too_large', '案例视频目录项目过多'],
    ['only videos outside the case-video folder', catalog([video('a', { videoUrl: `${NIVRA_STATIC_ORIGIN}/nivra/videos/brand/a.mp4` })]), 'bad_response', '案例视频目录中没有可播放内容'],
    ['a numeric subtitle', catalog([video('a', { subtitle: 3 })]), 'bad_response', '响应字段 videos[0].subtitle 类型无效'],
    ['an oversized duration', catalog([video('skip', { categoryId: 'none' }), video('a', { duration: 'x'.repeat(65) })]), 'bad_response', '响应字段 videos[1].duration 超出长度限制'],
    ['a brand that is not text', { ...catalog([video('a')]), brand: 5 }, 'bad_response', '响应字段 brand 类型无效'],
  ];

  it.each(failures)('fails on %s', (_name, value, code, message) => {
    expect(() => decodeCaseVideoCatalog(value)).toThrow(expect.objectContaining({ code, message }));
  });
});
