// Legacy case pictures: eight style categories, 59 pictures.
import { CDN } from './config.mjs';
import { interiorSvg, PALETTE_NAMES } from './svg.mjs';
import { LEGACY_STYLES, SPACES, CITIES } from './text.mjs';

const ICONS = {
  'simplified-european': 'STYLE_EUROPEAN',
  american: 'STYLE_AMERICAN',
  modern: 'STYLE_MODERN',
  'modern-luxury': 'STYLE_LUXURY',
  'new-chinese': 'STYLE_CHINESE',
  italian: 'STYLE_ITALIAN',
  'natural-wood': 'STYLE_WOOD',
  minimal: 'STYLE_MINIMAL',
};

const SIZES = [[1200, 800], [1200, 900], [800, 1200]];

export async function buildLegacyCases(ctx) {
  const rng = ctx.rng.fork('legacy');
  const categories = LEGACY_STYLES.map((s) => ({
    id: s.id,
    title: s.title,
    subtitle: `${s.short}风格历史案例`,
    category: '历史案例',
    shortTitle: s.short,
    icon: ICONS[s.id],
    itemCount: s.count,
    description: `收录尼芙拉早期交付的${s.title}实景案例，可作为门店讲解的参考。`,
  }));
  const plans = [];
  for (const style of LEGACY_STYLES) {
    const palette = PALETTE_NAMES[plans.length % PALETTE_NAMES.length];
    for (let i = 1; i <= style.count; i += 1) {
      const id = `${style.id}-${String(i).padStart(2, '0')}`;
      const space = rng.pick(SPACES);
      const size = SIZES[rng.int(0, SIZES.length - 1)];
      plans.push({
        id, style, space, size, palette,
        title: `${style.title} · ${String(i).padStart(2, '0')}`,
        city: rng.pick(CITIES),
        rng: rng.fork(id),
      });
    }
  }
  const cases = await Promise.all(plans.map(async (plan, index) => {
    const [image] = await ctx.media.image({
      key: `legacy:${plan.id}`,
      design: plan.size,
      draw: (s) => interiorSvg({ ...s, palette: plan.palette, rng: plan.rng, title: plan.title, subtitle: `${plan.city} · ${plan.space}` }),
      outputs: [{ size: plan.size, format: 'jpeg', quality: 80, place: { root: 'cdn', path: `${CDN.legacyCases}/${plan.id}.jpg` } }],
    });
    return {
      id: plan.id,
      title: plan.title,
      subtitle: plan.space,
      category: plan.style.title,
      categoryId: plan.style.id,
      sourceIndex: index,
      style: plan.style.short,
      space: plan.space,
      imageUrl: image.url,
      thumbnailUrl: image.url,
      imageUrls: [image.url],
      pixelWidth: image.width,
      pixelHeight: image.height,
      aspectRatio: Number((image.width / image.height).toFixed(4)),
      description: `${plan.city}${plan.style.short}风格${plan.space}实景，墙门柜同色定制，整体交付。`,
    };
  }));
  return {
    schemaVersion: 1,
    sourceUrl: `${ctx.origins.brandSite}/cases`,
    contentBaseUrl: ctx.contentBaseUrl,
    categories,
    cases,
    summary: { categoryCount: categories.length, caseCount: cases.length },
  };
}
