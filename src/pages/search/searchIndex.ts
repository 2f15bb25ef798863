// The local search index: the system's own features, products, legacy cases and listed documents
// in one entry list, scored against the query text on every change. Nothing leaves the device.

import type { LegacyCasesContent, ManagedDocuments, ProductsContent } from '../../content';

export type SearchKind = 'feature' | 'product' | 'case' | 'document';
export type SearchFilter = 'all' | SearchKind;

export interface SearchEntry {
  id: string;
  kind: SearchKind;
  title: string;
  subtitle: string;
  keywords: string;
  href: string;
  imageUrl?: string | undefined;
  /** The feature icon key; content entries use their kind's icon. */
  icon: string;
}

export interface SearchPermissions {
  canUseShowroom: boolean;
  canUseFactoryLive: boolean;
  canUseKnowledge: boolean;
}

export const filterLabels: Record<SearchFilter, string> = {
  all: '全部',
  feature: '功能',
  product: '产品',
  case: '历史案例',
  document: '资料',
};

export const SEARCH_FILTERS: readonly SearchFilter[] = ['all', 'feature', 'product', 'case', 'document'];

type FeatureEntry = SearchEntry & { needs?: keyof SearchPermissions | undefined };

function feature(id: string, title: string, subtitle: string, keywords: string, href: string, needs?: keyof SearchPermissions): FeatureEntry {
  return { id, kind: 'feature', title, subtitle, keywords, href, icon: id, needs };
}

export const featureEntries: readonly FeatureEntry[] = [
  feature('smart-showroom', '智慧展厅', '全屏浏览空间案例，按多级分类快速选图', '案例图库 案例 图片 设计 门墙柜 风格 空间 工艺展示', '/showroom', 'canUseShowroom'),
  feature('brand-videos', '品牌视频', '企业、制造、材料与品牌影像', '视频中心 品牌影片 企业视频', '/videos'),
  feature('case-videos', '案例视频', '竖屏优先的沉浸式项目案例播放', '案例短视频 抖音 上下滑动', '/case-videos'),
  feature('factory-live', '工厂监控直播', '查看尼芙拉工厂实时画面', '萤石云 视频1 视频3 视频6 工厂直播', '/factory-live', 'canUseFactoryLive'),
  feature('knowledge-assistant', 'AI 资料问答', '围绕产品、材料、报价与交付快速提问', 'RAG 知识库 语音输入 智能问答', '/knowledge', 'canUseKnowledge'),
  feature(
    'ai-design',
    'NIVRA AI 设计',
    '梦享家、派设计与酷设计',
    '梦享家 派设计 三维家 酷设计 酷家乐 Kujiale 三维设计 AI设计 空间设计 空房设计 风格转换',
    '/ai-design',
  ),
];

/** The feature entries this account may use. */
export function allowedFeatureEntries(permissions: SearchPermissions): SearchEntry[] {
  return featureEntries.filter((entry) => !entry.needs || permissions[entry.needs]).map(({ needs: _needs, ...entry }) => entry);
}

function joinFilled(parts: readonly (string | null | undefined)[]): string {
  return parts.filter((part): part is string => typeof part === 'string' && part !== '').join(' ');
}

function pictureOf(item: { thumbnailUrl?: string | null | undefined; imageUrl?: string | null | undefined }): string | undefined {
  return item.thumbnailUrl || item.imageUrl || undefined;
}

export interface SearchContent {
  products?: ProductsContent | null;
  legacyCases?: LegacyCasesContent | null;
  documents?: ManagedDocuments | null;
}

/** The whole entry list: allowed features, then products, cases and listed documents in content order. */
export function buildSearchEntries(content: SearchContent, permissions: SearchPermissions): SearchEntry[] {
  const entries = allowedFeatureEntries(permissions);
  for (const product of content.products?.products ?? []) {
    entries.push({
      id: `product:${product.id}`,
      kind: 'product',
      title: product.title,
      subtitle: product.description || product.subtitle,
      keywords: joinFilled([product.category, product.collection, product.subtitle, ...product.highlights]),
      href: `/products/${encodeURIComponent(product.id)}`,
      imageUrl: pictureOf(product),
      icon: 'product',
    });
  }
  if (permissions.canUseShowroom) {
    for (const item of content.legacyCases?.cases ?? []) {
      entries.push({
        id: `case:${item.id}`,
        kind: 'case',
        title: item.title,
        subtitle: item.description || item.subtitle,
        // The case records carry no space field; its slot stays empty.
        keywords: [item.categoryId, '', item.subtitle].join(' '),
        href: '/showroom',
        imageUrl: pictureOf(item),
        icon: 'case',
      });
    }
  }
  const sectionTitles = new Map((content.documents?.sections ?? []).map((section) => [section.id, section.title]));
  for (const document of content.documents?.documents ?? []) {
    if (!document.isListed) continue;
    entries.push({
      id: `document:${document.id}`,
      kind: 'document',
      title: document.title,
      subtitle: document.subtitle,
      keywords: [document.typeLabel, document.sectionTitle || sectionTitles.get(document.section) || document.section].join(' '),
      href: `/documents/${encodeURIComponent(document.id)}`,
      imageUrl: pictureOf(document),
      icon: 'document',
    });
  }
  return entries;
}

/**
 * NFKC, lower case by Chinese rules, no whitespace at all. Chinese has no casing rules of its own,
 * so the locale-free lower-casing gives the same text (and is many times faster than asking ICU
 * for the zh-CN rules on every call).
 */
export function normalizeSearchText(value: string): string {
  return value.normalize('NFKC').toLowerCase().replace(/\s+/gu, '');
}

function queryParts(query: string): string[] {
  return query
    .normalize('NFKC')
    .toLowerCase()
    .split(/\s+/u)
    .map(normalizeSearchText)
    .filter((part) => part !== '');
}

interface NormalizedQuery {
  q: string;
  parts: string[];
}

function normalizedQuery(query: string): NormalizedQuery {
  return { q: normalizeSearchText(query), parts: queryParts(query) };
}

interface NormalizedTexts {
  title: string;
  subtitle: string;
  keywords: string;
  /** The three joined without separators (for queries of several parts). */
  joined: string;
  /**
   * The three joined by line breaks. Normalised texts hold no whitespace, so a query is in one
   * of the three exactly when it is in this text: one look rules out most entries.
   */
  any: string;
}

function normalizedTexts(entry: Pick<SearchEntry, 'title' | 'subtitle' | 'keywords'>): NormalizedTexts {
  const title = normalizeSearchText(entry.title);
  const subtitle = normalizeSearchText(entry.subtitle);
  const keywords = normalizeSearchText(entry.keywords);
  return { title, subtitle, keywords, joined: title + subtitle + keywords, any: `${title}\n${subtitle}\n${keywords}` };
}

function scoreOf(texts: NormalizedTexts, { q, parts }: NormalizedQuery): number {
  if (q === '') return 1;
  if (texts.any.includes(q)) {
    const { title } = texts;
    if (title === q) return 100;
    if (title.startsWith(q)) return 86;
    if (title.includes(q)) return 72;
    if (texts.subtitle.includes(q)) return 54;
    return 42;
  }
  if (parts.length >= 2 && parts.every((part) => texts.joined.includes(part))) return 30;
  return 0;
}

/** How well an entry matches the raw query: 0 for no match, up to 100 for the exact title. */
export function matchScore(entry: Pick<SearchEntry, 'title' | 'subtitle' | 'keywords'>, query: string): number {
  return scoreOf(normalizedTexts(entry), normalizedQuery(query));
}

export interface SearchOutcome {
  /** Matching entries of the active filter, best first. */
  results: SearchEntry[];
  /** Matching entries per kind and in all, whatever the filter. */
  counts: Record<SearchFilter, number>;
}

const titleCollator = new Intl.Collator('zh-CN');

/**
 * What a search pass needs of an entry list, worked out once per list: each entry's normalised
 * texts and the entries in zh-CN title order (a stable sort, so equal titles keep list order). A
 * pass walks the entries in that order and drops each match into the bucket of its score, so the
 * ranking needs no sort and a keystroke stays fast with 100,000 entries.
 */
interface PreparedEntries {
  texts: NormalizedTexts[];
  titleOrder: number[];
}

const prepared = new WeakMap<readonly SearchEntry[], PreparedEntries>();

/** Every score a match can have, best first. */
const SCORES = [100, 86, 72, 54, 42, 30, 1] as const;

/** Prepares `entries` for searching (at most once per list) and hands the same list back. */
export function prepareSearchEntries<T extends readonly SearchEntry[]>(entries: T): T {
  if (prepared.has(entries)) return entries;
  const titleOrder = entries.map((_, index) => index).sort((a, b) => titleCollator.compare(entries[a]!.title, entries[b]!.title));
  prepared.set(entries, { texts: entries.map(normalizedTexts), titleOrder });
  return entries;
}

/** Scores every entry and ranks the matches: score first, then title in Chinese collation order. */
export function searchEntries(entries: readonly SearchEntry[], query: string, filter: SearchFilter): SearchOutcome {
  const { texts, titleOrder } = prepared.get(prepareSearchEntries(entries))!;
  const normalized = normalizedQuery(query);
  const counts: Record<SearchFilter, number> = { all: 0, feature: 0, product: 0, case: 0, document: 0 };
  const buckets = new Map<number, SearchEntry[]>(SCORES.map((score) => [score, []]));
  for (const index of titleOrder) {
    const score = scoreOf(texts[index]!, normalized);
    if (score <= 0) continue;
    const entry = entries[index]!;
    counts.all += 1;
    counts[entry.kind] += 1;
    if (filter === 'all' || filter === entry.kind) buckets.get(score)!.push(entry);
  }
  return { results: SCORES.flatMap((score) => buckets.get(score)!), counts };
}
