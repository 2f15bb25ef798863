// The managed document library: sections, documents with their sources, page manifests, and the
// rules that keep member-only files off the stored copies and every page image inside the public
// document ranges.

import { ServiceError } from '../services/errors';
import { trustedPublicDocumentUrl } from '../services/contentAssets';
import { count, decodeWith, id, list, nullableText, optionalText, requireUniqueIds, text, textMap, TEXT_MAX_LENGTH, z } from './schema';

export const DOCUMENT_ACCESS_LEVELS = ['PUBLIC_PRESENTATION', 'INTERNAL_REFERENCE', 'RESTRICTED_ARCHIVE'] as const;
export type DocumentAccess = (typeof DOCUMENT_ACCESS_LEVELS)[number];

export const DOCUMENT_SOURCE_TYPES = ['generated', 'article', 'pageBundle', 'website', 'privateAsset', 'publicAsset'] as const;
export type DocumentSourceType = (typeof DOCUMENT_SOURCE_TYPES)[number];

/** Longest article body. */
export const DOCUMENT_BODY_MAX_LENGTH = 1_000_000;

export const DOCUMENT_TEXT = {
  duplicateId: '资料ID重复',
  memberLocalFile: '登录可见资料必须使用接口内容，不再读取旧内置文件',
  invalidPublicPdf: '公开 PDF 地址或文件类型无效',
  missingAssetId: '私有资料缺少资源标识',
  untrustedPageBase: '分页图片地址不在公开 OSS 范围内',
  memberBundleIncomplete: '登录可见分页资料缺少排版或文件地址',
  invalidPagePattern: '分页图片路径无效',
} as const;

const pageManifestSchema = z.object({
  id,
  version: z.number().int().optional(),
  title: text,
  pageArrangement: z.enum(['single_pages', 'cover_spreads']).optional(),
  spreadCount: z.number().int().min(1).max(10_000),
  singlePageCount: z.number().int().min(1).max(20_000),
  spreadWidth: z.number().positive(),
  spreadHeight: z.number().positive(),
  /** printf-style path of a page image relative to the document folder, e.g. "pages/x_%02d.jpg". */
  pagePattern: text,
  thumbnailPattern: text,
  sourceSha256: optionalText,
});

const documentSourceSchema = z.object({
  type: z.enum(DOCUMENT_SOURCE_TYPES),
  localUrl: z.string().max(TEXT_MAX_LENGTH).nullable().optional(),
  url: optionalText,
  body: z.string().max(DOCUMENT_BODY_MAX_LENGTH).optional(),
  assetDirectory: optionalText,
  manifestFileName: optionalText,
  format: z.enum(['PRINT_SPREADS', 'SINGLE_PAGES']).optional(),
  relatedDocumentId: z.string().max(TEXT_MAX_LENGTH).nullable().optional(),
  relatedActionTitle: z.string().max(TEXT_MAX_LENGTH).nullable().optional(),
  assetId: optionalText,
  mimeType: optionalText,
  manifest: pageManifestSchema.optional(),
  baseUrl: optionalText,
  /** Page file name → private asset id. */
  pageAssets: textMap.optional(),
  thumbnailAssets: textMap.optional(),
});

const managedDocumentSchema = z.object({
  id,
  title: text,
  subtitle: text,
  typeLabel: text,
  kind: text,
  section: text,
  pageCount: count,
  access: z.enum(DOCUMENT_ACCESS_LEVELS).default('INTERNAL_REFERENCE'),
  notice: z.string().max(TEXT_MAX_LENGTH).nullable().optional(),
  isListed: z.boolean().default(true),
  source: documentSourceSchema,
  category: optionalText,
  sectionTitle: optionalText,
  imageUrl: nullableText.optional(),
  thumbnailUrl: nullableText.optional(),
});

const documentSectionSchema = z.object({ id, title: text, subtitle: text });

const managedDocumentsSchema = z.object({
  schemaVersion: z.number().int().default(1),
  remoteDocumentsBaseUrl: text,
  sections: list(documentSectionSchema, 100),
  documents: list(managedDocumentSchema, 10_000),
});

export type PageManifest = z.output<typeof pageManifestSchema>;
export type ManagedDocumentSource = z.output<typeof documentSourceSchema>;
export type ManagedDocument = z.output<typeof managedDocumentSchema>;
export type DocumentSection = z.output<typeof documentSectionSchema>;
export type ManagedDocuments = z.output<typeof managedDocumentsSchema>;

// An optional "pages/" or "thumbnails/" folder, then letters, digits and "_.%/-" only.
const PAGE_PATTERN = /^(?:pages\/|thumbnails\/)?[A-Za-z0-9_.%/-]+$/;

/** Whether a manifest's page or thumbnail pattern stays inside the document's own folder. */
export function isSafePagePattern(pattern: string): boolean {
  return PAGE_PATTERN.test(pattern) && !pattern.includes('..') && !pattern.startsWith('/');
}

function given(value: string | null | undefined): value is string {
  return value !== undefined && value !== null && value !== '';
}

/** The first rule the document breaks, or null. */
function documentRuleFailure(document: ManagedDocument): string | null {
  const { source } = document;
  const isPublic = document.access === 'PUBLIC_PRESENTATION';
  if (!isPublic && given(source.localUrl)) return DOCUMENT_TEXT.memberLocalFile;
  switch (source.type) {
    case 'publicAsset':
      if (!given(source.url) || trustedPublicDocumentUrl(source.url, 'pdf') === null || source.mimeType !== 'application/pdf') {
        return DOCUMENT_TEXT.invalidPublicPdf;
      }
      return null;
    case 'privateAsset':
      return given(source.assetId) ? null : DOCUMENT_TEXT.missingAssetId;
    case 'pageBundle': {
      if (given(source.baseUrl) && trustedPublicDocumentUrl(source.baseUrl, 'directory') === null) return DOCUMENT_TEXT.untrustedPageBase;
      if (!isPublic && !(source.manifest && (given(source.baseUrl) || source.pageAssets))) return DOCUMENT_TEXT.memberBundleIncomplete;
      const { manifest } = source;
      if (manifest && !(isSafePagePattern(manifest.pagePattern) && isSafePagePattern(manifest.thumbnailPattern))) return DOCUMENT_TEXT.invalidPagePattern;
      return null;
    }
    default:
      return null;
  }
}

/** The document library, or a `ServiceError`: shape first, then unique ids, then each document's rules in order. */
export function decodeDocuments(value: unknown): ManagedDocuments {
  const content = decodeWith(managedDocumentsSchema, value);
  requireUniqueIds(content.documents, DOCUMENT_TEXT.duplicateId);
  for (const document of content.documents) {
    const failure = documentRuleFailure(document);
    if (failure !== null) throw new ServiceError('bad_response', failure);
  }
  return content;
}

/** A page manifest (a stored one, or one inside a document source), or a `ServiceError`. */
export function decodePageManifest(value: unknown): PageManifest {
  const manifest = decodeWith(pageManifestSchema, value);
  if (!isSafePagePattern(manifest.pagePattern) || !isSafePagePattern(manifest.thumbnailPattern)) {
    throw new ServiceError('bad_response', DOCUMENT_TEXT.invalidPagePattern);
  }
  return manifest;
}
