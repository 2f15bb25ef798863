// Pictures of earlier installation cases, grouped by style.

import { count, decodeWith, id, list, officialMediaUrl, text, z } from './schema';

const legacyCaseCategorySchema = z.object({
  id,
  title: text,
  shortTitle: text,
  itemCount: count,
});

const legacyCaseSchema = z.object({
  id,
  title: text,
  subtitle: text,
  categoryId: text,
  description: text,
  imageUrl: officialMediaUrl,
  thumbnailUrl: officialMediaUrl,
  aspectRatio: z.number().positive().default(1),
});

const legacyCasesContentSchema = z.object({
  categories: list(legacyCaseCategorySchema, 500),
  cases: list(legacyCaseSchema, 20_000),
});

export type LegacyCaseCategory = z.output<typeof legacyCaseCategorySchema>;
export type LegacyCase = z.output<typeof legacyCaseSchema>;
export type LegacyCasesContent = z.output<typeof legacyCasesContentSchema>;

/** The legacy cases content, or a `ServiceError`. */
export function decodeLegacyCases(value: unknown): LegacyCasesContent {
  return decodeWith(legacyCasesContentSchema, value);
}
