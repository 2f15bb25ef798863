// The brand book's content: the brand module's lists where it has them, else the built-in ones.
// An absent list means "not published": the built-in list shows. A present but empty list is an
// editorial choice: that part of the page is left out.

import type { BrandChapter, BrandMilestone, ManagedBrand, MaterialPartner } from '../../content';
import { BUILD_PROFILE } from '../../config/buildProfile';

export type ChapterLayout = 'lineage' | 'foundation' | 'strategy' | 'materials' | 'benefit' | 'conclusion' | 'story';

const LAYOUTS: Record<string, ChapterLayout> = {
  'company-lineage': 'lineage',
  'company-foundation': 'foundation',
  'company-strategy': 'strategy',
  'company-materials': 'materials',
  'company-benefit': 'benefit',
  'company-conclusion': 'conclusion',
};

export function chapterLayout(id: string): ChapterLayout {
  return LAYOUTS[id] ?? 'story';
}

export const lineageMilestones: readonly BrandMilestone[] = [
  {
    index: '01',
    marker: '1881',
    place: '西班牙·马拉加 → 法国·巴黎',
    title: '艺术精神的起点',
    body: '1881 年，一位日后影响世界的艺术家在马拉加出生，并在巴黎开启了打破常规的创作。自由、创新与对生活的热爱，成为尼芙拉艺术精神的源头。',
  },
  {
    index: '02',
    marker: '百年流转',
    place: '法国 → 中国香港',
    title: '品牌血统，一脉相承',
    body: '百年间，这份艺术审美经由法国传入中国香港，与东方的生活哲学相遇，形成了尼芙拉“艺术筑家”的品牌血统。',
  },
  {
    index: '03',
    marker: '中国落地',
    place: '中国香港 → 河北',
    title: '东方人居，精工实现',
    body: '尼芙拉家居在河北建成智能制造基地，以国际设计语言和精工制造，为中国家庭提供墙门柜一体化的全屋定制。',
  },
];

function chapter(id: string, index: string, label: string, eyebrow: string, title: string, copy: Partial<BrandChapter>): BrandChapter {
  return { id, index, label, eyebrow, title, lead: '', paragraphs: [], bullets: [], ...copy };
}

export const legacyChapters: readonly BrandChapter[] = [
  chapter('company-lineage', '01', '艺术源流', 'Art Heritage', '一段跨越百年的艺术脉络', {
    lead: '从马拉加到巴黎，再到中国香港，尼芙拉的艺术基因跨越了一个多世纪。',
  }),
  chapter('company-foundation', '02', '品牌落地', 'Nivra Maison', '东方人居，精工实现', { paragraphs: [lineageMilestones[2]!.body] }),
  chapter('company-strategy', '03', '百厂万店', 'National Strategy', '国际品质，明码实价', {
    paragraphs: [
      '尼芙拉整合全球供应链与百家精工制造，让国际品质的全屋定制以公开透明的价格走进更多家庭。',
      '全国门店执行统一的价格体系，顾客在任何一家门店都能得到同样的报价与服务。',
    ],
    bullets: ['全球供应链', '百家精工制造', '万店服务网络'],
  }),
  chapter('company-materials', '04', '国际选材', 'Global Selection', '国际选材，安心日常', {
    lead: '与韩比特饰面、瑞林板业、阿尔彭木业、蒂罗尔五金和阿尔比恩饰面五家国际材料伙伴合作，板材、饰面与五金均经过入厂检验。',
  }),
  chapter('company-benefit', '05', '活动礼遇', 'Seasonal Benefit', '品质生活，礼遇相伴', {
    paragraphs: ['活动期间签约全屋定制，即可获赠指定五金升级礼包，详情请咨询门店。'],
  }),
  chapter('company-conclusion', '06', '品牌结语', 'Nivra Maison', '艺术与品质，走进理想生活', {
    lead: '尼芙拉相信，好的家既是艺术的容器，也是日常的港湾。',
  }),
];

const PARTNER_ASSETS = `${BUILD_PROFILE.origins.contentCdn ?? ''}/nivra/brand-partners/2026-07-30-v1`;

function partner(id: string, name: string, origin: string, logoVariant: MaterialPartner['logoVariant']): MaterialPartner {
  return { id, name, origin, logoVariant, logoUrl: `${PARTNER_ASSETS}/${id}.png` };
}

export const materialPartners: readonly MaterialPartner[] = [
  partner('hanbit-surface', '韩比特饰面', 'Korea', 'wide'),
  partner('seorin-board', '瑞林板业', 'Korea', 'compact'),
  partner('alpen-holz', '阿尔彭木业', 'Austria', 'ultrawide'),
  partner('tirol-beschlag', '蒂罗尔五金', 'Austria', 'wide'),
  partner('albion-laminates', '阿尔比恩饰面', 'United Kingdom', 'wide'),
];

/** The company-introduction page of the brand website. */
export const BRAND_WEBSITE_URL = `${BUILD_PROFILE.origins.brandSite ?? ''}/`;

export const COMPANY_TEXT = {
  coverEyebrow: '尼芙拉家居！ · Nivra Maison',
  coverTitle: '艺术筑家\\n一脉相承',
  coverLead: '尼芙拉家居，源自法国艺术，专为中国家庭而来。',
  coverAction: '开启品牌叙事',
  coverImage: '/assets/brand/nivra-hero.jpg',
  coverImageAlt: '尼芙拉家居空间',
  profileTitle: '尼芙拉家居',
  websiteTitle: '尼芙拉品牌官网',
} as const;

export interface BrandBook {
  chapters: readonly BrandChapter[];
  milestones: readonly BrandMilestone[];
  partners: readonly MaterialPartner[];
}

/** The lists the page shows: published ones as they are, absent ones replaced by the built-ins. */
export function brandBookLists(brand: Pick<ManagedBrand, 'chapters' | 'milestones' | 'materialPartners'>): BrandBook {
  return {
    chapters: brand.chapters ?? legacyChapters,
    milestones: brand.milestones ?? lineageMilestones,
    partners: brand.materialPartners ?? materialPartners,
  };
}

/** The hero title's lines: each backslash-n pair of characters breaks the line. */
export function heroTitleLines(title: string): string[] {
  return title.split('\\n');
}

/** A lead that is only the template placeholder of a milestone body counts as no lead. */
export function effectiveLead(lead: string): string {
  return lead.trim() === '{milestone.body}' ? '' : lead;
}

/** The `/browser` route that shows the brand's official website. */
export function websiteRoute(sourceUrl: string | undefined): string {
  const params = new URLSearchParams({ title: COMPANY_TEXT.websiteTitle, url: sourceUrl || BRAND_WEBSITE_URL });
  return `/browser?${params.toString()}`;
}
