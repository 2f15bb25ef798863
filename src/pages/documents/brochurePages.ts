// Pages of the generated documents: the brand brochure built from the brand content, its built-in
// edition for a brand without chapters, and the fixed pages of the other generated documents.

import type { ManagedBrand } from '../../content/brand';
import { twoDigits } from './pageGeometry';

export interface BrochureSection {
  label: string;
  title?: string;
  body: string;
}

export interface BrochurePage {
  /** Two-digit running number. */
  index: string;
  chapter: string;
  title: string;
  lead: string;
  sections: BrochureSection[];
  highlights: string[];
  tone: 'cover' | 'paper';
}

/** The generated document that is the brand brochure; every other one shows the fixed pages. */
export const BRAND_BROCHURE_ID = 'nivra-brand';
const LINEAGE_CHAPTER_ID = 'company-lineage';

/** The hero title marks its line break with the two characters "\n". */
const oneLine = (text: string | undefined) => (text ?? '').split('\\n').join(' ').trim();

function page(index: number, chapter: string, title: string, lead: string, highlights: string[], sections: BrochureSection[] = [], tone: BrochurePage['tone'] = 'paper'): BrochurePage {
  return { index: twoDigits(index), chapter, title, lead, sections, highlights, tone };
}

/** The brochure's built-in edition, for a brand whose content has no chapters yet. */
export const BUILT_IN_BROCHURE_PAGES: readonly BrochurePage[] = Object.freeze([
  page(1, '品牌序章', '艺术筑家 一脉相承', '尼芙拉家居源自法国艺术，专为中国家庭打造墙门柜一体化的全屋定制。', ['艺术审美', '全屋定制', '精工制造'], [], 'cover'),
  page(2, '艺术源流', '一段跨越百年的艺术脉络', '从马拉加到巴黎，再到中国香港，尼芙拉的艺术基因跨越了一个多世纪。', ['自由', '创新', '热爱生活']),
  page(3, '品牌落地', '东方人居，精工实现', '智能制造基地以国际设计语言和精工制造，服务中国家庭的日常生活。', ['智能制造', '墙门柜一体', '交付标准统一']),
  page(4, '百厂万店', '国际品质，明码实价', '整合全球供应链与百家精工制造，让国际品质以透明价格走进更多家庭。', ['全球供应链', '百家精工制造', '万店服务网络']),
  page(5, '国际选材', '国际选材，安心日常', '板材、饰面与五金来自国际材料伙伴，均经过入厂检验。', ['环保板材', '进口饰面', '耐久五金']),
  page(6, '品牌结语', '艺术与品质，走进理想生活', '好的家既是艺术的容器，也是日常的港湾。', ['设计', '品质', '服务']),
]);

/** The brand brochure's pages from the brand content. */
export function managedBrandBrochurePages(brand: ManagedBrand): BrochurePage[] {
  const chapters = brand.chapters ?? [];
  if (chapters.length === 0) return [...BUILT_IN_BROCHURE_PAGES];
  const cover = page(
    1,
    '品牌序章',
    oneLine(brand.hero.title) || oneLine(brand.company.title),
    brand.company.summary || brand.hero.subtitle || '',
    [...(brand.company.facts ?? [])],
    [],
    'cover',
  );
  const chapterPages = chapters.map((chapter, i) => {
    const sections: BrochureSection[] = chapter.paragraphs.map((body, k) => ({ label: `${chapter.label} ${twoDigits(k + 1)}`, body }));
    if (chapter.id === LINEAGE_CHAPTER_ID) {
      for (const milestone of brand.milestones ?? []) {
        sections.push({ label: `${milestone.marker} · ${milestone.place}`, title: milestone.title, body: milestone.body });
      }
    }
    return page(i + 2, chapter.label, chapter.title, chapter.lead, [...chapter.bullets], sections);
  });
  return [cover, ...chapterPages];
}

/** The fixed pages of the other generated documents: collaboration, store enablement, long-term cooperation. */
export const FIXED_GENERATED_PAGES: readonly BrochurePage[] = Object.freeze([
  page(1, '合作共赢', '与经销伙伴共享品牌与供应链', '统一的价格体系与服务标准，让每一家门店都站在同一条起跑线上。', [
    '总部提供选址评估与门店设计',
    '开业策划与首批样品支持',
    '区域市场保护与统一价格体系',
  ]),
  page(2, '门店赋能', '数字工具让门店讲得清、算得准', '数字展厅、AI 设计与资料中心，让导购和设计师在门店即可完成讲解、出图与报价。', [
    '数字展厅与资料中心随时讲解',
    'AI 设计工具快速出图',
    '区域培训师定期到店辅导',
  ]),
  page(3, '长期合作', '以百厂万店为目标共同成长', '持续投入新品研发与品牌传播，与经销伙伴一起走得更远。', [
    '每年两次经销商大会',
    '新品规划与政策提前沟通',
    '优秀门店经验全国共享',
  ]),
]);
