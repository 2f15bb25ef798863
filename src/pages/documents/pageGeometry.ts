// Page geometry of a page bundle. A bundle is printed either as single pages (one image per page)
// or as cover spreads (one image per open spread: the front cover alone on the right half of the
// first spread, then two pages per image). The reader keeps one canonical page (zero-based) and
// derives from it what each viewing mode shows.

import type { ManagedDocumentSource, PageManifest } from '../../content/documents';

export type PageArrangement = 'single_pages' | 'cover_spreads';
export type ReaderMode = 'single' | 'spread';
export type SpreadHalf = 'left' | 'right';

/** The geometry-relevant part of a manifest. */
export type BundleLayout = Pick<PageManifest, 'pageArrangement' | 'spreadCount' | 'singlePageCount'>;

/** One image on screen: the file's one-based number, and the half shown when only half of a spread is shown. */
export interface ShownImage {
  number: number;
  half: SpreadHalf | null;
}

export function arrangementOf(layout: BundleLayout): PageArrangement {
  return layout.pageArrangement ?? 'cover_spreads';
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

/** A page inside the bundle. */
export function clampPage(layout: BundleLayout, page: number): number {
  return clamp(Math.floor(page), 0, layout.singlePageCount - 1);
}

export function pageToSpread(layout: BundleLayout, page: number): number {
  if (arrangementOf(layout) === 'single_pages') return Math.floor(page / 2);
  if (page === 0) return 0;
  return Math.min(layout.spreadCount - 1, Math.floor((page + 1) / 2));
}

export function spreadToPage(layout: BundleLayout, spread: number): number {
  if (arrangementOf(layout) === 'single_pages') return 2 * spread;
  return spread === 0 ? 0 : 2 * spread - 1;
}

/** Where a single page lies inside the cover-spread images. */
export function pageHalf(layout: BundleLayout, page: number): { spread: number; half: SpreadHalf } {
  if (page === 0) return { spread: 0, half: 'right' };
  if (page === layout.singlePageCount - 1) return { spread: layout.spreadCount - 1, half: 'left' };
  return { spread: Math.ceil(page / 2), half: page % 2 === 1 ? 'left' : 'right' };
}

export function displayCount(layout: BundleLayout, mode: ReaderMode): number {
  if (mode === 'single') return layout.singlePageCount;
  return arrangementOf(layout) === 'single_pages' ? Math.ceil(layout.singlePageCount / 2) : layout.spreadCount;
}

export function displayIndex(layout: BundleLayout, mode: ReaderMode, page: number): number {
  return mode === 'single' ? page : pageToSpread(layout, page);
}

/** The canonical page for a chosen display index (clamped to the display count). */
export function pageForDisplayIndex(layout: BundleLayout, mode: ReaderMode, index: number): number {
  const shown = clamp(Math.floor(index), 0, displayCount(layout, mode) - 1);
  return mode === 'single' ? shown : clampPage(layout, spreadToPage(layout, shown));
}

/** The images shown for a page in a mode. */
export function shownImages(layout: BundleLayout, mode: ReaderMode, page: number): ShownImage[] {
  if (arrangementOf(layout) === 'single_pages') {
    if (mode === 'single') return [{ number: page + 1, half: null }];
    const first = Math.floor(page / 2) * 2;
    const images = [{ number: first + 1, half: null }];
    if (first + 1 < layout.singlePageCount) images.push({ number: first + 2, half: null });
    return images;
  }
  if (mode === 'spread') return [{ number: pageToSpread(layout, page) + 1, half: null }];
  const { spread, half } = pageHalf(layout, page);
  return [{ number: spread + 1, half }];
}

/** The one-based file number of the thumbnail for a display index. */
export function thumbnailNumber(layout: BundleLayout, mode: ReaderMode, index: number): number {
  if (arrangementOf(layout) === 'single_pages') return (mode === 'spread' ? index * 2 : index) + 1;
  return (mode === 'spread' ? index : pageHalf(layout, index).spread) + 1;
}

/** The one-based numbers of the page files of a spread (the pair for single pages). */
export function spreadImageNumbers(layout: BundleLayout, spread: number): number[] {
  if (arrangementOf(layout) !== 'single_pages') return spread >= 0 && spread < layout.spreadCount ? [spread + 1] : [];
  return [2 * spread + 1, 2 * spread + 2].filter((number) => number >= 1 && number <= layout.singlePageCount);
}

/** The file name for a one-based number: "%02d" and "%2d" give at least two digits, "%d" the plain number. */
export function fillPagePattern(pattern: string, number: number): string {
  return pattern.replace(/%0?2d/g, String(number).padStart(2, '0')).replace(/%d/g, String(number));
}

/**
 * Where a public bundle's files lie: the source's own base with one trailing "/" removed and "/"
 * added, else the library's documents base + "/" + the bundle's folder + "/"; null without either.
 */
export function bundleBaseUrl(source: Pick<ManagedDocumentSource, 'baseUrl' | 'assetDirectory'>, remoteDocumentsBaseUrl: string): string | null {
  if (source.baseUrl) return `${source.baseUrl.endsWith('/') ? source.baseUrl.slice(0, -1) : source.baseUrl}/`;
  if (!source.assetDirectory || remoteDocumentsBaseUrl === '') return null;
  return `${remoteDocumentsBaseUrl}/${source.assetDirectory}/`;
}

/** Two digits at least, as on the film strip and the counter. */
export function twoDigits(value: number): string {
  return String(value).padStart(2, '0');
}
