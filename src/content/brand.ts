// The brand's company story: hero, company facts, chapters, milestones and material partners.
// Lists that are absent stay absent (the pages then use their built-in lists); an empty list is
// an editorial choice and stays empty. Absent texts of the hero and company stay absent.

import { decodeWith, id, list, officialMediaUrl, optionalText, text, textList, z } from './schema';

export const LOGO_VARIANTS = ['ultrawide', 'wide', 'compact'] as const;
export type LogoVariant = (typeof LOGO_VARIANTS)[number];

const brandHeroSchema = z.object({
  eyebrow: optionalText,
  title: optionalText,
  subtitle: optionalText,
  actionTitle: optionalText,
  imageUrl: officialMediaUrl.optional(),
});

const brandStatSchema = z.object({ id, value: text, label: text });

const brandCompanySchema = z.object({
  title: optionalText,
  summary: optionalText,
  positioning: optionalText,
  facts: textList.optional(),
  stats: z.array(brandStatSchema).optional(),
  sourceUrl: optionalText,
});

const brandChapterSchema = z.object({
  id,
  index: text,
  label: text,
  eyebrow: text,
  title: text,
  lead: text,
  paragraphs: textList,
  bullets: textList,
});

const brandMilestoneSchema = z.object({
  index: text,
  marker: text,
  place: text,
  title: text,
  body: text,
});

const materialPartnerSchema = z.object({
  id,
  name: text,
  origin: text,
  logoUrl: officialMediaUrl,
  logoVariant: z.enum(LOGO_VARIANTS).default('wide'),
});

/** The schema of the brand content. */
export const brandSchema = z.object({
  hero: brandHeroSchema.default(() => ({})),
  company: brandCompanySchema.default(() => ({})),
  chapters: list(brandChapterSchema, 100).optional(),
  milestones: list(brandMilestoneSchema, 100).optional(),
  materialPartners: list(materialPartnerSchema, 100).optional(),
});

export type BrandHero = z.output<typeof brandHeroSchema>;
export type BrandStat = z.output<typeof brandStatSchema>;
export type BrandCompany = z.output<typeof brandCompanySchema>;
export type BrandChapter = z.output<typeof brandChapterSchema>;
export type BrandMilestone = z.output<typeof brandMilestoneSchema>;
export type MaterialPartner = z.output<typeof materialPartnerSchema>;
export type ManagedBrand = z.output<typeof brandSchema>;

/** The brand content, or a `ServiceError`. */
export function decodeBrand(value: unknown): ManagedBrand {
  return decodeWith(brandSchema, value);
}

/** What pages get before the service has ever delivered brand content: no texts, no lists. */
export const EMPTY_BRAND: ManagedBrand = Object.freeze({ hero: Object.freeze({}), company: Object.freeze({}) });
