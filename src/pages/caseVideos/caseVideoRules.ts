// Rules of the case videos page that do not depend on the DOM: the stored fallback catalogue,
// merging it under a CDN catalogue, the load-source label, category tabs, filtering and the
// reel-player's positions.

import type { CaseVideoCatalog, CaseVideoCategory, CaseVideoItem } from '../../services/caseVideoCatalog';
import { trustedResourceHref } from '../../services/trustedUrls';
import { isJsonObject } from '../../services/validation';

export { groupedCount } from '../showroom/showroomRules';

/** Every category. */
export const ALL_CATEGORIES = 'all';
/** Videos revealed when a list starts. */
export const FIRST_PAGE_SIZE = 42;
/** Videos each further page reveals. */
export const NEXT_PAGE_SIZE = 36;

/** At least two digits: 3 → "03", 120 → "120". */
export function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}

export const EMPTY_CASE_VIDEO_CATALOG: CaseVideoCatalog = Object.freeze({ schemaVersion: 1, brand: 'NIVRA', categories: [], videos: [] }) as CaseVideoCatalog;

function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function count(value: unknown): number | undefined {
  return Number.isSafeInteger(value) && (value as number) >= 0 ? (value as number) : undefined;
}

/**
 * The stored videos file as a catalogue: its `caseCategories` as they are and its
 * `caseFallbackVideos`, a null cover read as no cover. Entries without the members a card needs,
 * and videos or covers outside the trusted case-video folder, are left out, so nothing untrusted
 * reaches a video element. Anything that is not a videos file gives the empty catalogue.
 */
export function normalizeStoredCaseVideos(value: unknown): CaseVideoCatalog {
  if (!isJsonObject(value)) return EMPTY_CASE_VIDEO_CATALOG;
  const categories: CaseVideoCategory[] = [];
  if (Array.isArray(value.caseCategories)) {
    value.caseCategories.forEach((entry: unknown, position) => {
      if (!isJsonObject(entry) || typeof entry.id !== 'string' || entry.id === '' || typeof entry.title !== 'string') return;
      categories.push({ id: entry.id, title: entry.title, sourceOrder: count(entry.sourceOrder) ?? position });
    });
  }
  const videos: CaseVideoItem[] = [];
  if (Array.isArray(value.caseFallbackVideos)) {
    value.caseFallbackVideos.forEach((entry: unknown, position) => {
      if (!isJsonObject(entry) || typeof entry.id !== 'string' || entry.id === '' || typeof entry.title !== 'string') return;
      const videoUrl = trustedResourceHref(entry.videoUrl, 'case-video');
      if (videoUrl === null || typeof entry.categoryId !== 'string') return;
      const video: CaseVideoItem = { id: entry.id, title: entry.title, categoryId: entry.categoryId, videoUrl, sourceOrder: count(entry.sourceOrder) ?? position };
      const subtitle = optionalText(entry.subtitle);
      if (subtitle !== undefined) video.subtitle = subtitle;
      const duration = optionalText(entry.duration);
      if (duration !== undefined) video.duration = duration;
      const coverUrl = entry.coverUrl === null ? null : trustedResourceHref(entry.coverUrl, 'case-video');
      if (coverUrl) video.coverUrl = coverUrl;
      videos.push(video);
    });
  }
  return { schemaVersion: 1, brand: 'NIVRA', categories, videos };
}

/**
 * A CDN catalogue with the stored fallback beneath it. Categories: the union by id, the CDN's
 * entry winning, ordered by `sourceOrder` (stable). Videos: the CDN's, then the fallback's; a
 * video whose id or file was seen before is skipped.
 */
export function mergeCaseVideoCatalogs(cdn: CaseVideoCatalog, fallback: CaseVideoCatalog): CaseVideoCatalog {
  const categoryIds = new Set<string>();
  const categories: CaseVideoCategory[] = [];
  for (const category of [...cdn.categories, ...fallback.categories]) {
    if (categoryIds.has(category.id)) continue;
    categoryIds.add(category.id);
    categories.push(category);
  }
  // Array.prototype.sort is stable.
  categories.sort((a, b) => a.sourceOrder - b.sourceOrder);

  const ids = new Set<string>();
  const urls = new Set<string>();
  const videos: CaseVideoItem[] = [];
  for (const video of [...cdn.videos, ...fallback.videos]) {
    if (ids.has(video.id) || urls.has(video.videoUrl)) continue;
    ids.add(video.id);
    urls.add(video.videoUrl);
    videos.push(video);
  }
  return { ...cdn, categories, videos };
}

export type CaseVideoLoadSource = 'network' | 'cache' | 'stale-cache';

/** The catalogue's status from its load source and the page data's stale flag. */
export function caseVideoSourceLabel(source: CaseVideoLoadSource | undefined, stale: boolean): string {
  const effective = stale ? 'stale-cache' : source === 'stale-cache' ? 'cache' : source;
  if (effective === 'network') return '云端目录已同步';
  if (effective === 'stale-cache') return '云端繁忙 · 使用本地目录';
  return '案例目录已就绪';
}

/** Width over height: the stated ratio, else the pixel size, else 9/16. */
export function caseVideoAspectRatio(video: Pick<CaseVideoItem, 'aspectRatio' | 'pixelWidth' | 'pixelHeight'>): number {
  if (video.aspectRatio !== undefined && video.aspectRatio > 0) return video.aspectRatio;
  if (video.pixelWidth && video.pixelHeight) return video.pixelWidth / video.pixelHeight;
  return 9 / 16;
}

export function isLandscape(video: Pick<CaseVideoItem, 'aspectRatio' | 'pixelWidth' | 'pixelHeight'>): boolean {
  return caseVideoAspectRatio(video) >= 1;
}

export interface CaseVideoTab {
  id: string;
  title: string;
  count: number;
}

/** "全部" with the total, then each category that has videos, in catalogue order. */
export function caseVideoTabs(catalog: CaseVideoCatalog): CaseVideoTab[] {
  const counts = new Map<string, number>();
  for (const video of catalog.videos) counts.set(video.categoryId, (counts.get(video.categoryId) ?? 0) + 1);
  const tabs: CaseVideoTab[] = [{ id: ALL_CATEGORIES, title: '全部', count: catalog.videos.length }];
  for (const category of catalog.categories) {
    const n = counts.get(category.id) ?? 0;
    if (n > 0) tabs.push({ id: category.id, title: category.title, count: n });
  }
  return tabs;
}

/** The search text as compared: trimmed and lower-cased with Chinese rules. */
export function normalizedCaseQuery(query: string): string {
  return query.trim().toLocaleLowerCase('zh-CN');
}

// Lower-cased titles and subtitles, kept per video list: lower-casing with Chinese rules was most
// of a keystroke's work over a catalogue of thousands, and the list only changes with the content.
const searchKeysByList = new WeakMap<readonly CaseVideoItem[], ReadonlyArray<readonly [string, string]>>();

function caseSearchKeys(videos: readonly CaseVideoItem[]): ReadonlyArray<readonly [string, string]> {
  let keys = searchKeysByList.get(videos);
  if (!keys) {
    keys = videos.map((video) => [video.title.toLocaleLowerCase('zh-CN'), video.subtitle?.toLocaleLowerCase('zh-CN') ?? ''] as const);
    searchKeysByList.set(videos, keys);
  }
  return keys;
}

/** The catalogue's videos, in order, of the category whose title or subtitle holds the query. */
export function filterCaseVideos(videos: readonly CaseVideoItem[], categoryId: string, query: string): CaseVideoItem[] {
  const needle = normalizedCaseQuery(query);
  const keys = needle === '' ? null : caseSearchKeys(videos);
  return videos.filter(
    (video, index) =>
      (categoryId === ALL_CATEGORIES || video.categoryId === categoryId) &&
      (keys === null || keys[index]![0].includes(needle) || keys[index]![1].includes(needle)),
  );
}

/** A stored category that the catalogue does not know falls back to all; an empty one stays. */
export function correctedCaseCategory(catalog: CaseVideoCatalog, categoryId: string): string {
  return categoryId === ALL_CATEGORIES || catalog.categories.some((category) => category.id === categoryId) ? categoryId : ALL_CATEGORIES;
}

/** The revealed count after one more page: 36 more, never beyond the list. */
export function nextRevealedCount(revealed: number, total: number): number {
  return Math.min(total, revealed + NEXT_PAGE_SIZE);
}

/** The footer's status line. */
export function caseFooterText(shown: number, total: number): string {
  return shown < total ? `已显示 ${shown} / ${total} 条案例` : `已显示全部 ${total} 条案例`;
}

/** The auto-append watch's bottom margin: max(300 px, 75 % of the scroll area's height). */
export function autoAppendMargin(containerHeight: number): number {
  return Math.max(300, Math.round(containerHeight * 0.75));
}

/** The neighbour of `index` by `step` with wrap-around; a list under two items does not move. */
export function steppedReelIndex(index: number, step: -1 | 1, length: number): number {
  if (length < 2) return index;
  return (index + step + length) % length;
}

/** "{category} · 03 / 12". */
export function reelCaptionText(categoryTitle: string | undefined, index: number, length: number): string {
  return `${categoryTitle ?? '案例视频'} · ${twoDigits(index + 1)} / ${twoDigits(length)}`;
}
