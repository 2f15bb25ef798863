// The brand book (content module "brand") with its hero picture and the
// logos of the material partners, and the smart-showroom policy.
import { CDN } from './config.mjs';
import { heroSvg, logoSvg } from './svg.mjs';
import { SHOWROOM_TOP_CATEGORIES, SHOWROOM_TITLE_ALIASES } from './gallery.mjs';

const PARTNERS = [
  { id: 'hanbit-surface', name: '韩比特饰面', latin: 'HANBIT', origin: 'Korea', logoVariant: 'wide', palette: 'ocean' },
  { id: 'seorin-board', name: '瑞林板业', latin: 'SEORIN', origin: 'Korea', logoVariant: 'compact', palette: 'sage' },
  { id: 'alpen-holz', name: '阿尔彭木业', latin: 'ALPEN HOLZ', origin: 'Austria', logoVariant: 'ultrawide', palette: 'forest' },
  { id: 'tirol-beschlag', name: '蒂罗尔五金', latin: 'TIROL', origin: 'Austria', logoVariant: 'wide', palette: 'graphite' },
  { id: 'albion-laminates', name: '阿尔比恩饰面', latin: 'ALBION', origin: 'United Kingdom', logoVariant: 'wide', palette: 'rose' },
];

const LOGO_SIZES = { ultrawide: [960, 240], wide: [720, 240], compact: [480, 480] };

export const MILESTONES = [
  { index: '01', marker: '1881', place: '西班牙·马拉加 → 法国·巴黎', title: '艺术精神的起点', body: '1881 年，一位日后影响世界的艺术家在马拉加出生，并在巴黎开启了打破常规的创作。自由、创新与对生活的热爱，成为尼芙拉艺术精神的源头。' },
  { index: '02', marker: '百年流转', place: '法国 → 中国香港', title: '品牌血统，一脉相承', body: '百年间，这份艺术审美经由法国传入中国香港，与东方的生活哲学相遇，形成了尼芙拉“艺术筑家”的品牌血统。' },
  { index: '03', marker: '中国落地', place: '中国香港 → 河北', title: '东方人居，精工实现', body: '尼芙拉家居在河北建成智能制造基地，以国际设计语言和精工制造，为中国家庭提供墙门柜一体化的全屋定制。' },
];

export async function buildBrand(ctx) {
  const hero = await ctx.media.image({
    key: 'brand:hero',
    design: [1920, 1080],
    draw: (s) => heroSvg({ ...s, palette: 'walnut', rng: ctx.rng.fork('brand-hero'), title: '艺术筑家 · 一脉相承', subtitle: '源自法国艺术，专为中国家庭而来' }),
    outputs: [{ size: [1920, 1080], format: 'jpeg', quality: 82, place: { root: 'cdn', path: `${CDN.publicMedia}/brand/nivra-maison-hero.jpg` } }],
  });
  const logos = await Promise.all(PARTNERS.map(async (p) => {
    const size = LOGO_SIZES[p.logoVariant];
    const [logo] = await ctx.media.image({
      key: `brand:logo:${p.id}`,
      design: size,
      draw: (s) => logoSvg({ ...s, palette: p.palette, name: p.name, latin: p.latin, variant: p.logoVariant }),
      outputs: [{ size, format: 'png', place: { root: 'cdn', path: `${CDN.brandPartners}/${p.id}.png` } }],
    });
    return { id: p.id, name: p.name, origin: p.origin, logoUrl: logo.url, logoVariant: p.logoVariant };
  }));
  return {
    hero: {
      eyebrow: '尼芙拉家居 · Nivra Maison',
      // The two characters backslash and n mark a line break in the hero title.
      title: '艺术筑家\\n一脉相承',
      subtitle: '尼芙拉家居，源自法国艺术，专为中国家庭而来。',
      actionTitle: '开启品牌叙事',
      imageUrl: hero[0].url,
    },
    company: {
      title: '尼芙拉家居',
      summary: '尼芙拉家居是一家以墙门柜一体化为核心的全屋定制品牌，产品覆盖木门、柜体、门板、墙板、软装、成品家具与五金。',
      positioning: '国际品质，明码实价；以艺术审美与精工制造，为中国家庭打造有温度的家。',
      facts: ['河北智能制造基地', 'ENF 级环保板材', '全国统一明码实价', '百厂万店服务网络'],
      stats: [
        { id: 'heritage', value: '1881', label: '艺术源流' },
        { id: 'factories', value: '100+', label: '精工制造伙伴' },
        { id: 'stores', value: '10,000', label: '目标服务门店' },
        { id: 'patents', value: '120+', label: '设计与工艺专利' },
      ],
      sourceUrl: `${ctx.origins.brandSite}/company/introduction`,
    },
    chapters: [
      { id: 'company-lineage', index: '01', label: '艺术源流', eyebrow: 'Art Heritage', title: '一段跨越百年的艺术脉络', lead: '从马拉加到巴黎，再到中国香港，尼芙拉的艺术基因跨越了一个多世纪。', paragraphs: [], bullets: [] },
      { id: 'company-foundation', index: '02', label: '品牌落地', eyebrow: 'Nivra Maison', title: '东方人居，精工实现', lead: '', paragraphs: [MILESTONES[2].body], bullets: [] },
      { id: 'company-strategy', index: '03', label: '百厂万店', eyebrow: 'National Strategy', title: '国际品质，明码实价', lead: '', paragraphs: ['尼芙拉整合全球供应链与百家精工制造，让国际品质的全屋定制以公开透明的价格走进更多家庭。', '全国门店执行统一的价格体系，顾客在任何一家门店都能得到同样的报价与服务。'], bullets: ['全球供应链', '百家精工制造', '万店服务网络'] },
      { id: 'company-materials', index: '04', label: '国际选材', eyebrow: 'Global Selection', title: '国际选材，安心日常', lead: '与来自韩国、奥地利和英国的五家材料伙伴合作，板材、饰面与五金均经过入厂检验。', paragraphs: [], bullets: [] },
      { id: 'company-benefit', index: '05', label: '活动礼遇', eyebrow: 'Seasonal Benefit', title: '品质生活，礼遇相伴', lead: '', paragraphs: ['活动期间签约全屋定制，即可获赠指定五金升级礼包与哈尔文软装搭配服务，详情请咨询门店。'], bullets: [] },
      { id: 'company-conclusion', index: '06', label: '品牌结语', eyebrow: 'Nivra Maison', title: '艺术与品质，走进理想生活', lead: '尼芙拉相信，好的家既是艺术的容器，也是日常的港湾。', paragraphs: [], bullets: [] },
    ],
    milestones: MILESTONES,
    materialPartners: logos,
  };
}

/** The smart-showroom policy (content module "showroom"). */
export function buildShowroomPolicy() {
  return {
    visibleTopCategories: SHOWROOM_TOP_CATEGORIES.map((c, i) => ({ id: c.id, title: c.title, sourceOrder: i })),
    titleAliases: { ...SHOWROOM_TITLE_ALIASES },
  };
}
