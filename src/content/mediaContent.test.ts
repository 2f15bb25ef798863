// @vitest-environment node
// Videos, legacy cases, the brand story and the showroom policy: records whose media must be the
// brand's own files on the CDN.

import { describe, expect, it } from 'vitest';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';
import { decodeBrand, EMPTY_BRAND } from './brand';
import { decodeLegacyCases } from './legacyCases';
import { decodeShowroom } from './showroom';
import { decodeVideos } from './videos';

const C = NIVRA_STATIC_ORIGIN;
const cdn = new URL(C);
const media = (path: string) => `${C}/nivra/${path}`;

/** Addresses that are not the brand's own media, each with the member it goes into. */
const untrustedMedia: Array<[string, string]> = [
  ['another host', 'https://media.example.net/nivra/videos/brand/a/master.mp4'],
  ['http', media('videos/brand/a/master.mp4').replace('https://', 'http://')],
  ['credentials', media('videos/brand/a/master.mp4').replace('https://', 'https://user:secret@')],
  ['a user name only', media('videos/brand/a/master.mp4').replace('https://', 'https://user@')],
  ['another port', `https://${cdn.hostname}:${cdn.port === '8443' ? '9443' : '8443'}/nivra/videos/brand/a/master.mp4`],
  ['a fragment', `${media('videos/brand/a/master.mp4')}#t=10`],
  ['a path outside /nivra/', `${C}/other/videos/a/master.mp4`],
  ['a path that climbs out of /nivra/', `${C}/nivra/../other/a.mp4`],
  ['an empty text', ''],
  ['no URL at all', 'master.mp4'],
];

function videosFixture() {
  return {
    schemaVersion: 1,
    brandCategories: [{ id: 'brand', title: '品牌视频' }],
    brandVideos: [
      { id: 'brand-film', title: '品牌宣传片', categoryId: 'brand', coverResource: 'nivra_hero', duration: '完整版', videoUrl: media('videos/brand/brand-film/master.mp4') },
      { id: 'park', title: '产业园', coverUrl: media('videos/brand/park/poster.jpg?v=2'), videoUrl: media('videos/brand/park/master.mp4'), sourceOrder: -1 },
    ],
    caseFallbackVideos: [{ id: 'case-01', title: '整家实景', categoryId: 'whole-home', coverUrl: null, duration: '00:06', videoUrl: media('videos/cases/case-01/master.mp4') }],
  };
}

describe('decodeVideos', () => {
  it('reads valid videos with the defaults of missing members', () => {
    const content = decodeVideos(videosFixture());
    expect(content).not.toHaveProperty('brandCategories');
    expect(content.brandVideos[0]).toEqual({
      id: 'brand-film',
      title: '品牌宣传片',
      subtitle: '',
      categoryId: 'brand',
      duration: '完整版',
      coverUrl: null,
      coverResource: 'nivra_hero',
      videoUrl: media('videos/brand/brand-film/master.mp4'),
      sourceOrder: 0,
    });
    expect(content.brandVideos[1]).toMatchObject({ coverUrl: media('videos/brand/park/poster.jpg?v=2'), sourceOrder: -1, duration: '' });
    expect(decodeVideos({ brandVideos: [] }).caseFallbackVideos).toEqual([]);
  });

  it.each(untrustedMedia)('refuses a video address with %s', (_name, url) => {
    const value = videosFixture();
    value.caseFallbackVideos[0]!.videoUrl = url;
    expect(() => decodeVideos(value)).toThrow(expect.objectContaining({ code: 'bad_response', message: '媒体地址不可信' }));
  });

  it.each(untrustedMedia)('refuses a cover address with %s', (_name, url) => {
    const value = videosFixture();
    value.brandVideos[1]!.coverUrl = url;
    expect(() => decodeVideos(value)).toThrow('媒体地址不可信');
  });

  it.each([
    ['a video without an address', (v: Record<string, unknown>) => delete v.videoUrl, '无效输入：期望 string，实际接收 undefined'],
    ['an oversized duration', (v: Record<string, unknown>) => (v.duration = '9'.repeat(20_001)), '数值过大：期望 string <=20000 字符'],
    ['a fractional source order', (v: Record<string, unknown>) => (v.sourceOrder = 1.5), '无效输入：期望 int，实际接收 数字'],
    ['an empty id', (v: Record<string, unknown>) => (v.id = ''), '数值过小：期望 string >=1 字符'],
  ])('fails on %s', (_name, breakIt, message) => {
    const value = videosFixture();
    breakIt(value.brandVideos[0] as Record<string, unknown>);
    expect(() => decodeVideos(value)).toThrow(message);
  });
});

describe('decodeLegacyCases', () => {
  const picture = media('app-content/2026-08-04-v1/legacy-cases/modern-01.jpg');
  const fixture = () => ({
    categories: [{ id: 'modern', title: '现代风格', shortTitle: '现代', itemCount: 1, icon: 'STYLE' }],
    cases: [{ id: 'modern-01', title: '现代风格 · 01', categoryId: 'modern', imageUrl: picture, thumbnailUrl: picture, aspectRatio: 1.3333, pixelWidth: 1200 } as Record<string, unknown>],
  });

  it('reads valid cases; the aspect ratio defaults to 1', () => {
    const value = fixture();
    delete value.cases[0]!.aspectRatio;
    const content = decodeLegacyCases(value);
    expect(content.categories[0]).toEqual({ id: 'modern', title: '现代风格', shortTitle: '现代', itemCount: 1 });
    expect(content.cases[0]).toEqual({ id: 'modern-01', title: '现代风格 · 01', subtitle: '', categoryId: 'modern', description: '', imageUrl: picture, thumbnailUrl: picture, aspectRatio: 1 });
  });

  it.each([
    ['an untrusted picture', (c: Record<string, unknown>) => (c.thumbnailUrl = 'https://cdn.example.net/nivra/a.jpg'), '媒体地址不可信'],
    ['a picture with credentials', (c: Record<string, unknown>) => (c.imageUrl = picture.replace('https://', 'https://a:b@')), '媒体地址不可信'],
    ['a zero aspect ratio', (c: Record<string, unknown>) => (c.aspectRatio = 0), '数值过小：期望 number >0'],
    ['a missing picture', (c: Record<string, unknown>) => delete c.imageUrl, '无效输入：期望 string，实际接收 undefined'],
  ])('fails on %s', (_name, breakIt, message) => {
    const value = fixture();
    breakIt(value.cases[0]!);
    expect(() => decodeLegacyCases(value)).toThrow(message);
  });
});

describe('decodeBrand', () => {
  const fixture = () => ({
    hero: { eyebrow: '尼芙拉家居', title: '艺术筑家', imageUrl: media('app-content/media/public/brand/hero.jpg') },
    company: { title: '尼芙拉家居', facts: ['河北智能制造基地'], stats: [{ id: 'stores', value: '10,000', label: '目标服务门店' }] },
    chapters: [{ id: 'company-lineage', index: '01', label: '艺术源流', title: '一段跨越百年的艺术脉络', paragraphs: ['第一段'] }],
    milestones: [{ index: '01', marker: '1881', place: '西班牙·马拉加 → 法国·巴黎', title: '艺术精神的起点', body: '……' }],
    materialPartners: [{ id: 'egger', name: '爱格', origin: 'Austria', logoUrl: media('brand-partners/2026-07-30-v1/egger.png') }] as Array<Record<string, unknown>>,
  });

  it('reads the brand story; absent texts stay absent and partners default to the wide logo', () => {
    const brand = decodeBrand(fixture());
    expect(brand.hero).toEqual({ eyebrow: '尼芙拉家居', title: '艺术筑家', imageUrl: media('app-content/media/public/brand/hero.jpg') });
    expect(brand.company).toEqual({ title: '尼芙拉家居', facts: ['河北智能制造基地'], stats: [{ id: 'stores', value: '10,000', label: '目标服务门店' }] });
    expect(brand.chapters?.[0]).toEqual({ id: 'company-lineage', index: '01', label: '艺术源流', eyebrow: '', title: '一段跨越百年的艺术脉络', lead: '', paragraphs: ['第一段'], bullets: [] });
    expect(brand.materialPartners?.[0]?.logoVariant).toBe('wide');
  });

  it('reads a missing hero and company as empty records and keeps absent and empty lists apart', () => {
    const brand = decodeBrand({ milestones: [] });
    expect(brand).toEqual({ hero: {}, company: {}, milestones: [] });
    expect(brand).not.toHaveProperty('chapters');
    expect(EMPTY_BRAND).toEqual({ hero: {}, company: {} });
  });

  it.each([
    ['an untrusted hero picture', (v: ReturnType<typeof fixture>) => (v.hero.imageUrl = 'https://images.example.net/nivra/hero.jpg'), '媒体地址不可信'],
    ['a partner logo with credentials', (v: ReturnType<typeof fixture>) => (v.materialPartners[0]!.logoUrl = media('a.png').replace('https://', 'https://u:p@')), '媒体地址不可信'],
    ['an unknown logo variant', (v: ReturnType<typeof fixture>) => (v.materialPartners[0]!.logoVariant = 'huge'), '无效选项：期望以下之一 "ultrawide"|"wide"|"compact"'],
    ['101 chapters', (v: ReturnType<typeof fixture>) => (v.chapters = Array.from({ length: 101 }, (_, i) => ({ ...v.chapters[0]!, id: `c${i}` }))), '数值过大：期望 array <=100 项'],
    ['an oversized summary', (v: ReturnType<typeof fixture>) => Object.assign(v.company, { summary: '字'.repeat(20_001) }), '数值过大：期望 string <=20000 字符'],
  ])('fails on %s', (_name, breakIt, message) => {
    const value = fixture();
    breakIt(value);
    expect(() => decodeBrand(value)).toThrow(message);
  });
});

describe('decodeShowroom', () => {
  it('reads the policy; missing aliases read as none and no alias is inherited', () => {
    const policy = decodeShowroom({ visibleTopCategories: [{ id: '20371064', title: '门墙柜' }, { id: '20322107', sourceOrder: 3 }] });
    expect(policy.visibleTopCategories).toEqual([
      { id: '20371064', title: '门墙柜', sourceOrder: 0 },
      { id: '20322107', title: '', sourceOrder: 3 },
    ]);
    expect(Object.keys(policy.titleAliases)).toEqual([]);
    expect(policy.titleAliases.constructor).toBeUndefined();
    expect(decodeShowroom({ visibleTopCategories: [], titleAliases: { 新工艺: '工艺展示' } }).titleAliases.新工艺).toBe('工艺展示');
  });

  it.each([
    ['a category without an id', { visibleTopCategories: [{ title: '门墙柜' }] }, '无效输入：期望 string，实际接收 undefined'],
    ['501 categories', { visibleTopCategories: Array.from({ length: 501 }, (_, i) => ({ id: String(i) })) }, '数值过大：期望 array <=500 项'],
    ['an alias that is not a text', { visibleTopCategories: [], titleAliases: { 风格: 1 } }, '无效输入：期望 string，实际接收 数字'],
  ])('fails on %s', (_name, value, message) => {
    expect(() => decodeShowroom(value)).toThrow(message);
  });
});
