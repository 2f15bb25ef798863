// The library list: which documents a section and a query show, and where a row leads.

import type { ManagedDocument, ManagedDocuments, ManagedDocumentSource } from '../../content/documents';

export const ALL_SECTIONS = 'ALL';

export const SOURCE_DESCRIPTIONS: Record<ManagedDocumentSource['type'], string> = {
  generated: '品牌内容',
  article: '图文资料',
  pageBundle: '高清分页',
  website: '品牌官网',
  privateAsset: '受保护资料',
  publicAsset: 'PDF 文件',
};

/** Trimmed and lower-cased the way the Chinese UI compares texts. */
export function normalizeQuery(value: string): string {
  return value.trim().toLocaleLowerCase('zh-CN');
}

/** The text a query is looked up in: title, subtitle and type label. */
export function searchableText(document: Pick<ManagedDocument, 'title' | 'subtitle' | 'typeLabel'>): string {
  return normalizeQuery(`${document.title} ${document.subtitle} ${document.typeLabel}`);
}

export interface IndexedDocument {
  document: ManagedDocument;
  text: string;
}

/** The listed documents with their search text, computed once per catalogue. */
export function indexLibrary(library: ManagedDocuments): IndexedDocument[] {
  return library.documents.filter((document) => document.isListed).map((document) => ({ document, text: searchableText(document) }));
}

/** The section when it still exists in the catalogue, else all sections. */
export function effectiveSection(library: ManagedDocuments, section: string): string {
  return section === ALL_SECTIONS || library.sections.some((entry) => entry.id === section) ? section : ALL_SECTIONS;
}

export function filterLibrary(indexed: readonly IndexedDocument[], section: string, query: string): ManagedDocument[] {
  const needle = normalizeQuery(query);
  const shown: ManagedDocument[] = [];
  for (const entry of indexed) {
    if (section !== ALL_SECTIONS && entry.document.section !== section) continue;
    if (needle !== '' && !entry.text.includes(needle)) continue;
    shown.push(entry.document);
  }
  return shown;
}

/** Listed documents per section id. */
export function sectionCounts(indexed: readonly IndexedDocument[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const { document } of indexed) counts.set(document.section, (counts.get(document.section) ?? 0) + 1);
  return counts;
}

/** Where opening a document leads: websites to the in-app browser, everything else to the reader. */
export function documentTarget(document: Pick<ManagedDocument, 'id' | 'title' | 'source'>): string {
  if (document.source.type === 'website') {
    return `/browser?url=${encodeURIComponent(document.source.url ?? '')}&title=${encodeURIComponent(document.title)}`;
  }
  return `/documents/${encodeURIComponent(document.id)}`;
}
