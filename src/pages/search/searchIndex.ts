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
}

function normalizedTexts(entry: Pick<SearchEntry, 'title' | 'subtitle' | 'keywords'>): NormalizedTexts {
  return { title: normalizeSearchText(entry.title), subtitle: normalizeSearchText(entry.subtitle), keywords: normalizeSearchText(entry.keywords) };
}

/**
 * How well an entry matches the raw query: 0 for no match, up to 100 for the exact title. This is
 * the rule itself, one entry at a time; `searchEntries` gives every entry the same score in one
 * pass over the whole list.
 */
export function matchScore(entry: Pick<SearchEntry, 'title' | 'subtitle' | 'keywords'>, query: string): number {
  const { title, subtitle, keywords } = normalizedTexts(entry);
  const { q, parts } = normalizedQuery(query);
  if (q === '') return 1;
  if (title === q) return 100;
  if (title.startsWith(q)) return 86;
  if (title.includes(q)) return 72;
  if (subtitle.includes(q)) return 54;
  if (keywords.includes(q)) return 42;
  const joined = title + subtitle + keywords;
  if (parts.length >= 2 && parts.every((part) => joined.includes(part))) return 30;
  return 0;
}

export interface SearchOutcome {
  /** Matching entries of the active filter, best first. */
  results: SearchEntry[];
  /** Matching entries per kind and in all, whatever the filter. */
  counts: Record<SearchFilter, number>;
}

const titleCollator = new Intl.Collator('zh-CN');

/** Every score a match can have, best first; a pass records the level (index + 1), 0 for none. */
const SCORES = [100, 86, 72, 54, 42, 30, 1] as const;
const [EXACT, PREFIX, IN_TITLE, IN_SUBTITLE, IN_KEYWORDS, ALL_PARTS, EVERYTHING] = [1, 2, 3, 4, 5, 6, 7] as const;
const KINDS: readonly SearchKind[] = ['feature', 'product', 'case', 'document'];

/**
 * What a search pass needs of an entry list, worked out once per list. The entries are put in
 * zh-CN title order (a stable sort, so equal titles keep list order), the order ties are ranked
 * in. Their normalised title, subtitle and keywords, joined, are laid end to end in that order in
 * one text, one entry per line: normalised texts and queries hold no whitespace, so a match never
 * runs from one entry into the next, and a pass is a few `indexOf` scans of that text instead of
 * string work per entry. Where each entry's title and subtitle end tells the field a match is in.
 */
interface PreparedEntries {
  ordered: SearchEntry[];
  /** Index into KINDS, per ordered entry. */
  kinds: Uint8Array;
  text: string;
  /** Where each ordered entry's line starts; one more, one past the end of the text. */
  starts: Int32Array;
  titleEnds: Int32Array;
  subtitleEnds: Int32Array;
}

const prepared = new WeakMap<readonly SearchEntry[], PreparedEntries>();

/** Title order; the list position breaks ties, which makes it the order of a stable sort. */
function titleOrder(entries: readonly SearchEntry[]): (a: number, b: number) => number {
  return (a, b) => titleCollator.compare(entries[a]!.title, entries[b]!.title) || a - b;
}

/** Lays the entries out in `order` (see PreparedEntries) from their normalised texts. */
function layOut(entries: readonly SearchEntry[], order: ArrayLike<number>, texts: readonly NormalizedTexts[]): PreparedEntries {
  const count = order.length;
  const ordered: SearchEntry[] = new Array(count);
  const kinds = new Uint8Array(count);
  const starts = new Int32Array(count + 1);
  const titleEnds = new Int32Array(count);
  const subtitleEnds = new Int32Array(count);
  const lines: string[] = new Array(count);
  let offset = 0;
  for (let position = 0; position < count; position += 1) {
    const index = order[position]!;
    const entry = entries[index]!;
    const { title, subtitle, keywords } = texts[index]!;
    ordered[position] = entry;
    kinds[position] = KINDS.indexOf(entry.kind);
    starts[position] = offset;
    titleEnds[position] = offset + title.length;
    subtitleEnds[position] = offset + title.length + subtitle.length;
    lines[position] = title + subtitle + keywords;
    offset += lines[position]!.length + 1;
  }
  starts[count] = offset;
  return { ordered, kinds, text: lines.join('\n'), starts, titleEnds, subtitleEnds };
}

/** Prepares `entries` for searching (at most once per list) and hands the same list back. */
export function prepareSearchEntries<T extends readonly SearchEntry[]>(entries: T): T {
  if (prepared.has(entries)) return entries;
  const order = entries.map((_, index) => index).sort(titleOrder(entries));
  prepared.set(entries, layOut(entries, order, entries.map(normalizedTexts)));
  return entries;
}

export interface SlicedPreparationOptions {
  /** Ends the preparation early; the promise then rejects with the signal's reason. */
  signal?: AbortSignal;
  /** Called between slices with the share of the work done, from 0 to 1. */
  onProgress?: (done: number) => void;
  /** The longest the work runs before it lets the page handle input and paint. */
  sliceMs?: number;
  /** Entries sorted at one go before the sorted runs are merged. */
  runLength?: number;
}

/** Lets the page run (input, rendering) before the next slice: a new task, not a microtask. */
function nextTask(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * `prepareSearchEntries` in slices of at most about `sliceMs`, so that a large list (100,000
 * entries take about a second) never blocks the page in one piece. The order is the same: runs of
 * the list are sorted one at a time and then merged, always with the list position as the tie
 * breaker, which gives exactly the stable sort's order.
 */
export async function prepareSearchEntriesInSlices<T extends readonly SearchEntry[]>(
  entries: T,
  { signal, onProgress, sliceMs = 8, runLength = 2048 }: SlicedPreparationOptions = {},
): Promise<T> {
  const count = entries.length;
  const passes = count > runLength ? Math.ceil(Math.log2(count / runLength)) : 0;
  const total = count * (3 + passes);
  let done = 0;
  let sliceStart = performance.now();
  const pause = async () => {
    onProgress?.(Math.min(1, done / total));
    await nextTask();
    signal?.throwIfAborted();
    sliceStart = performance.now();
  };
  const due = () => performance.now() - sliceStart >= sliceMs;
  signal?.throwIfAborted();
  if (prepared.has(entries)) {
    onProgress?.(1);
    return entries;
  }

  const texts: NormalizedTexts[] = new Array(count);
  for (let index = 0; index < count; index += 1) {
    texts[index] = normalizedTexts(entries[index]!);
    if ((index & 255) === 255 && due()) {
      done = index + 1;
      await pause();
    }
  }
  done = count;

  const compare = titleOrder(entries);
  let order = new Int32Array(count);
  for (let index = 0; index < count; index += 1) order[index] = index;
  for (let start = 0; start < count; start += runLength) {
    order.subarray(start, Math.min(count, start + runLength)).sort(compare);
    done = count + Math.min(count, start + runLength);
    if (due()) await pause();
  }

  let spare = new Int32Array(count);
  for (let width = runLength, pass = 0; width < count; width *= 2, pass += 1) {
    let out = 0;
    for (let left = 0; left < count; left += 2 * width) {
      const middle = Math.min(count, left + width);
      const right = Math.min(count, left + 2 * width);
      let a = left;
      let b = middle;
      while (a < middle || b < right) {
        spare[out++] = b >= right || (a < middle && compare(order[a]!, order[b]!) <= 0) ? order[a++]! : order[b++]!;
        if ((out & 255) === 0 && due()) {
          done = count * (2 + pass) + out;
          await pause();
        }
      }
    }
    [order, spare] = [spare, order];
  }
  done = count * (2 + passes);
  if (due()) await pause();

  if (!prepared.has(entries)) prepared.set(entries, layOut(entries, order, texts));
  onProgress?.(1);
  return entries;
}

/** The ordered entry whose line holds text position `at`, searching onwards from `from`. */
function lineAt(starts: Int32Array, at: number, from: number): number {
  let position = from;
  while (starts[position + 1]! <= at) position += 1;
  return position;
}

/**
 * Gives each entry holding `q` in one of its fields the level of the best such field. The first
 * occurrence within a single field is in the best field: an occurrence in an earlier field would
 * have come first; one that runs across two fields counts for neither.
 */
function scoreFieldMatches(prepared: PreparedEntries, q: string, levels: Uint8Array): void {
  const { text, starts, titleEnds, subtitleEnds } = prepared;
  let position = 0;
  let at = text.indexOf(q);
  while (at !== -1) {
    position = lineAt(starts, at, position);
    const end = at + q.length;
    const titleEnd = titleEnds[position]!;
    let level = 0;
    if (end <= titleEnd) level = at > starts[position]! ? IN_TITLE : end === titleEnd ? EXACT : PREFIX;
    else if (at >= subtitleEnds[position]!) level = IN_KEYWORDS;
    else if (at >= titleEnd && end <= subtitleEnds[position]!) level = IN_SUBTITLE;
    if (level === 0) {
      at = text.indexOf(q, at + 1);
    } else {
      levels[position] = level;
      at = text.indexOf(q, starts[position + 1]!);
    }
  }
}

/** Gives the entries not matched yet that hold every part (anywhere in their joined fields) the multi-part level. */
function scoreAllParts(prepared: PreparedEntries, parts: readonly string[], levels: Uint8Array): void {
  const { text, starts } = prepared;
  const found = new Int32Array(levels.length);
  for (const part of parts) {
    let position = 0;
    let at = text.indexOf(part);
    while (at !== -1) {
      position = lineAt(starts, at, position);
      found[position]! += 1;
      at = text.indexOf(part, starts[position + 1]!);
    }
  }
  for (let position = 0; position < levels.length; position += 1) {
    if (levels[position] === 0 && found[position] === parts.length) levels[position] = ALL_PARTS;
  }
}

/** Scores every entry and ranks the matches: score first, then title in Chinese collation order. */
export function searchEntries(entries: readonly SearchEntry[], query: string, filter: SearchFilter): SearchOutcome {
  const list = prepared.get(prepareSearchEntries(entries))!;
  const { ordered, kinds } = list;
  const { q, parts } = normalizedQuery(query);
  const levels = new Uint8Array(ordered.length);
  if (q === '') levels.fill(EVERYTHING);
  else {
    scoreFieldMatches(list, q, levels);
    if (parts.length >= 2) scoreAllParts(list, parts, levels);
  }

  const kindCounts = new Int32Array(KINDS.length);
  const levelCounts = new Int32Array(SCORES.length + 1);
  const wanted = filter === 'all' ? -1 : KINDS.indexOf(filter);
  for (let position = 0; position < levels.length; position += 1) {
    const level = levels[position]!;
    if (level === 0) continue;
    kindCounts[kinds[position]!]! += 1;
    if (wanted === -1 || kinds[position] === wanted) levelCounts[level]! += 1;
  }
  const results: SearchEntry[] = [];
  for (let level = 1; level <= SCORES.length; level += 1) {
    for (let position = 0, left = levelCounts[level]!; left > 0; position += 1) {
      if (levels[position] !== level || (wanted !== -1 && kinds[position] !== wanted)) continue;
      results.push(ordered[position]!);
      left -= 1;
    }
  }
  const counts: Record<SearchFilter, number> = { all: 0, feature: 0, product: 0, case: 0, document: 0 };
  KINDS.forEach((kind, index) => {
    counts[kind] = kindCounts[index]!;
    counts.all += kindCounts[index]!;
  });
  return { results, counts };
}
