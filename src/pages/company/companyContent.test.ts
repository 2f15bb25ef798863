import { describe, expect, it } from 'vitest';
import { currentChapterAt } from './useChapterTracking';
import type { BrandChapter } from '../../content';
import { brandBookLists, chapterLayout, effectiveLead, heroTitleLines, legacyChapters, lineageMilestones, materialPartners, websiteRoute } from './companyContent';

const story: BrandChapter = { id: 'x-story', index: '07', label: '故事', eyebrow: '', title: '故事', lead: '', paragraphs: ['p'], bullets: [] };

describe('brand book lists', () => {
  it.each([
    ['absent lists use the built-in ones', {}, legacyChapters, lineageMilestones, materialPartners],
    ['empty lists stay empty', { chapters: [], milestones: [], materialPartners: [] }, [], [], []],
    ['published lists are used as they stand', { chapters: [story], milestones: [] }, [story], [], materialPartners],
  ])('%s', (_name, brand, chapters, milestones, partners) => {
    const lists = brandBookLists(brand);
    expect(lists.chapters).toEqual(chapters);
    expect(lists.milestones).toEqual(milestones);
    expect(lists.partners).toEqual(partners);
  });

  it('has six built-in chapters in order, three milestones and five partners with logos under the partner folder', () => {
    expect(legacyChapters.map((chapter) => `${chapter.index} ${chapter.label}`)).toEqual([
      '01 艺术源流',
      '02 品牌落地',
      '03 百厂万店',
      '04 国际选材',
      '05 活动礼遇',
      '06 品牌结语',
    ]);
    expect(legacyChapters[1]?.paragraphs).toEqual([lineageMilestones[2]?.body]);
    expect(materialPartners.map((partner) => partner.origin).sort()).toEqual(['Austria', 'Austria', 'Korea', 'Korea', 'United Kingdom']);
    for (const partner of materialPartners) expect(partner.logoUrl).toMatch(new RegExp(`/nivra/brand-partners/2026-07-30-v1/${partner.id}\\.png$`));
  });

  it('picks the layout by chapter id', () => {
    expect(legacyChapters.map((chapter) => chapterLayout(chapter.id))).toEqual(['lineage', 'foundation', 'strategy', 'materials', 'benefit', 'conclusion']);
    expect(chapterLayout('x-story')).toBe('story');
  });
});

describe('brand book texts', () => {
  it('breaks the hero title at backslash-n and drops the milestone placeholder lead', () => {
    expect(heroTitleLines('艺术筑家\\n一脉相承')).toEqual(['艺术筑家', '一脉相承']);
    expect(heroTitleLines('一行')).toEqual(['一行']);
    expect(effectiveLead('  {milestone.body} ')).toBe('');
    expect(effectiveLead('正文')).toBe('正文');
  });

  it('links the website button to the portal with the source address, else the built-in one', () => {
    const route = new URL(websiteRoute('https://brand.example/about'), 'http://x');
    expect(route.pathname).toBe('/browser');
    expect(route.searchParams.get('url')).toBe('https://brand.example/about');
    expect(route.searchParams.get('title')).toBe('尼芙拉品牌官网');
    expect(new URL(websiteRoute(undefined), 'http://x').searchParams.get('url')).toMatch(/^https:\/\//);
  });
});

describe('current chapter while scrolling', () => {
  it.each([
    ['none passed the edge: the first', [300, 900, 1500], 100, false, 0],
    ['the last one at or above the edge', [-800, 100, 700], 100, false, 1],
    ['the very end: the last even below the edge', [-1200, -400, 500], 100, true, 2],
  ])('%s', (_name, tops, edge, atEnd, expected) => {
    expect(currentChapterAt(tops, edge, atEnd)).toBe(expected);
  });
});
