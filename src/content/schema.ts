// The schema library as the UI uses it, and the field rules every content decoder shares.
//
// Import `z` from here, never from "zod" directly: this module configures the library before any
// schema exists. Schemas decide at construction whether to compile a fast path with `new
// Function`, which the UI's content-security policy forbids (even the library's probe is reported
// as a violation), so the library runs without it; and its messages are Chinese, since decoder
// failures are shown to the user unchanged.

import { z } from 'zod';
import { zhCN } from 'zod/locales';
import { ServiceError } from '../services/errors';
import { officialMediaHref, trustedProductImageUrl } from '../services/trustedUrls';

z.config({ jitless: true, ...zhCN() });

export { z };

/** Longest text member. */
export const TEXT_MAX_LENGTH = 20_000;
/** Most texts in a text list. */
export const TEXT_LIST_MAX_ITEMS = 500;
/** Longest id. */
export const ID_MAX_LENGTH = 128;

export const CONTENT_TEXT = {
  duplicateId: '内容ID重复',
  untrustedProductImage: '产品媒体地址不在可信范围内',
  untrustedMedia: '媒体地址不可信',
  invalidContent: '内容格式无效',
} as const;

/** A text of at most 20,000 characters; missing reads as "". */
export const text = z.string().max(TEXT_MAX_LENGTH).default('');

/** A text that may be absent (and then stays absent). */
export const optionalText = z.string().max(TEXT_MAX_LENGTH).optional();

/** A text or null; missing reads as null. */
export const nullableText = z.string().max(TEXT_MAX_LENGTH).nullable().default(null);

/** An id: 1 to 128 characters. */
export const id = z.string().min(1).max(ID_MAX_LENGTH);

/** At most 500 texts; missing reads as an empty list. */
export const textList = z
  .array(z.string().max(TEXT_MAX_LENGTH))
  .max(TEXT_LIST_MAX_ITEMS)
  .default(() => []);

/** An integer ≥ 0; missing reads as 0. */
export const count = z.number().int().min(0).default(0);

/** A map from text to text, without a prototype, so that no key reads an inherited member. */
export const textMap = z.record(z.string().max(TEXT_MAX_LENGTH), z.string().max(TEXT_MAX_LENGTH)).transform((entries) => {
  const map: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [key, value] of Object.entries(entries)) map[key] = value;
  return map;
});

function productImageHref(value: string, context: z.RefinementCtx): string {
  const href = trustedProductImageUrl(value);
  if (href !== null) return href;
  context.addIssue({ code: 'custom', message: CONTENT_TEXT.untrustedProductImage });
  return z.NEVER;
}

/** A product picture that must be present and trusted. */
export const requiredProductImage = z.string().transform(productImageHref);

/** A product picture: missing, null or "" read as null; anything else must be trusted. */
export const productImage = z
  .union([z.string(), z.null()])
  .optional()
  .transform((value, context): string | null => (value === undefined || value === null || value === '' ? null : productImageHref(value, context)));

/** The brand's media on the CDN: https, the CDN origin, no credentials or fragment, below "/nivra/". */
export const officialMediaUrl = z.string().transform((value, context) => {
  const href = officialMediaHref(value);
  if (href !== null) return href;
  context.addIssue({ code: 'custom', message: CONTENT_TEXT.untrustedMedia });
  return z.NEVER;
});

/** An official media URL or null; missing reads as null. */
export const nullableOfficialMediaUrl = officialMediaUrl.nullable().default(null);

/** A list of at most `maximum` entries. */
export function list<T extends z.ZodType>(item: T, maximum: number) {
  return z.array(item).max(maximum);
}

/** A list of at most `maximum` entries; missing reads as an empty list. */
export function listOrEmpty<T extends z.ZodType>(item: T, maximum: number) {
  return z.array(item).max(maximum).default(() => []);
}

/**
 * The value in `schema`'s shape, or a `ServiceError` with the first failure's message: a rule's
 * own Chinese text, or the schema library's (Chinese) message. The full report is the cause.
 */
export function decodeWith<T extends z.ZodType>(schema: T, value: unknown): z.output<T> {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  const message = result.error.issues[0]?.message || CONTENT_TEXT.invalidContent;
  throw new ServiceError('bad_response', message, { cause: result.error });
}

/** Fails with `message` when two entries share an id. */
export function requireUniqueIds(entries: ReadonlyArray<{ readonly id: string }>, message: string): void {
  const seen = new Set<string>();
  for (const entry of entries) {
    if (seen.has(entry.id)) throw new ServiceError('bad_response', message);
    seen.add(entry.id);
  }
}
