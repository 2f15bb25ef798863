import { describe, expect, it } from 'vitest';
import type { ManagedBrand } from '../../content/brand';
import { BUILT_IN_BROCHURE_PAGES, managedBrandBrochurePages } from './brochurePages';

const chapter = (id: string, label: string, extra: Partial<NonNullable<ManagedBrand['chapters']>[number]> = {}) => ({
  id, index: '01', label, eyebrow: '', title: `${label}标题`, lead: `${label}导语`, paragraphs: [], bullets: [], ...extra,
});

describe('brand brochure pages', () => {
  it.each([
    ['no chapters', { hero: {}, company: {} }],
    ['an empty chapter list', { hero: {}, company: {}, chapters: [] }],
  ])('use the built-in six pages for %s', (_case, brand) => {
    const pages = managedBrandBrochurePages(brand as ManagedBrand);
    expect(pages).toEqual(BUILT_IN_BROCHURE_PAGES);
    expect(pages.map((page) => page.index)).toEqual(['01', '02', '03', '04', '05', '06']);
  });

  it('start with a cover from the brand and give every chapter a page of its own', () => {
    const brand: ManagedBrand = {
      hero: { title: '艺术筑家\\n一脉相承', subtitle: '副标题' },
      company: { title: '尼芙拉家居', facts: ['事实一', '事实二'] },
      chapters: [
        chapter('company-lineage', '艺术源流', { paragraphs: ['第一段'] }),
        chapter('company-strategy', '百厂万店', { paragraphs: ['甲', '乙'], bullets: ['全球供应链'] }),
      ],
      milestones: [{ index: '01', marker: '1881', place: '马拉加', title: '起点', body: '正文' }],
    };
    const [cover, lineage, strategy] = managedBrandBrochurePages(brand);
    // Without a company summary the lead falls back to the hero's subtitle.
    expect(cover).toEqual({ index: '01', chapter: '品牌序章', title: '艺术筑家 一脉相承', lead: '副标题', sections: [], highlights: ['事实一', '事实二'], tone: 'cover' });
    expect(lineage?.index).toBe('02');
    expect(lineage?.sections).toEqual([
      { label: '艺术源流 01', body: '第一段' },
      { label: '1881 · 马拉加', title: '起点', body: '正文' },
    ]);
    expect(strategy).toMatchObject({ index: '03', chapter: '百厂万店', tone: 'paper', highlights: ['全球供应链'] });
    expect(strategy?.sections.map((s) => s.label)).toEqual(['百厂万店 01', '百厂万店 02']);
  });

  it('title the cover with the company when the hero has no title', () => {
    const [cover] = managedBrandBrochurePages({ hero: {}, company: { title: '尼芙拉家居', summary: '简介' }, chapters: [chapter('x', '章')] });
    expect([cover?.title, cover?.lead]).toEqual(['尼芙拉家居', '简介']);
  });
});
