// The case-video catalogue. Decoding is lenient about single entries (a broken, repeated or
// untrusted entry is skipped) and strict about the whole: a catalogue without one playable video,
// or with an optional text of the wrong kind, fails.

import { ServiceError } from './errors';
import { entryText } from './catalogFields';
import { trustedResourceHref } from './trustedUrls';
import { isJsonObject, stringValue } from './validation';

export interface CaseVideoCategory {
  id: string;
  title: string;
  systemImage?: string;
  sourceOrder: number;
  count?: number;
}

export interface CaseVideoSourceRef {
  source: string;
  id: string;
}

export interface CaseVideoItem {
  id: string;
  title: string;
  subtitle?: string;
  /** A display text such as a running time. */
  duration?: string;
  durationSeconds?: number;
  categoryId: string;
  coverUrl?: string;
  videoUrl: string;
  aspectRatio?: number;
  pixelWidth?: number;
  pixelHeight?: number;
  sourceOrder: number;
  createdAt?: string;
  sourceRefs?: CaseVideoSourceRef[];
}

export interface CaseVideoCatalog {
  schemaVersion: 1 | 2;
  catalogVersion?: string;
  brand?: string;
  categories: CaseVideoCategory[];
  videos: CaseVideoItem[];
}

const MAXIMUM_VIDEOS = 100_000;

function badResponse(message: string): ServiceError {
  return new ServiceError('bad_response', message);
}

function trimmedText(value: unknown, maxLength: number): string {
  return typeof value === 'string' ? value.trim().slice(0, maxLength) : '';
}

function isCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

function isPositiveFinite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

function decodeCategories(value: unknown): CaseVideoCategory[] {
  if (!Array.isArray(value)) throw badResponse('响应字段 categories 类型无效');
  const seen = new Set<string>();
  const categories: CaseVideoCategory[] = [];
  value.forEach((entry: unknown, position) => {
    if (!isJsonObject(entry)) return;
    const id = trimmedText(entry.id, 256);
    const title = trimmedText(entry.title, 1_024);
    if (id === '' || title === '' || seen.has(id)) return;
    seen.add(id);
    const category: CaseVideoCategory = {
      id,
      title,
      sourceOrder: isCount(entry.sourceOrder) ? entry.sourceOrder : isCount(entry.order) ? entry.order : position,
    };
    if (typeof entry.systemImage === 'string') {
      const systemImage = entry.systemImage.trim();
      if (systemImage !== '' && systemImage.length <= 256) category.systemImage = systemImage;
    }
    if (isCount(entry.count)) category.count = entry.count;
    categories.push(category);
  });
  return categories;
}

function decodeVideo(entry: unknown, position: number, categoryIds: Set<string>, seen: Set<string>): CaseVideoItem | null {
  if (!isJsonObject(entry)) return null;
  const id = typeof entry.id === 'string' ? entry.id.trim() : '';
  const title = typeof entry.title === 'string' ? entry.title.trim() : '';
  const categoryId = trimmedText(entry.categoryId ?? entry.categoryID, 256);
  const videoUrl = trustedResourceHref(entry.videoUrl ?? entry.remoteURL, 'case-video');
  if (id === '' || id.length > 256 || title === '' || title.length > 2_048 || seen.has(id) || !categoryIds.has(categoryId) || videoUrl === null) {
    return null;
  }
  seen.add(id);

  const video: CaseVideoItem = { id, title, categoryId, videoUrl, sourceOrder: isCount(entry.sourceOrder) ? entry.sourceOrder : position };
  const L = 'videos';
  const subtitle = entryText(entry.subtitle, L, position, 'subtitle', 2_048, true, true);
  if (subtitle !== undefined) video.subtitle = subtitle;
  const duration = entryText(entry.duration, L, position, 'duration', 64, true, true);
  if (duration !== undefined) video.duration = duration;
  const createdAt = entryText(entry.createdAt, L, position, 'createdAt', 128, true, true);
  if (createdAt !== undefined) video.createdAt = createdAt;

  const coverUrl = trustedResourceHref(entry.coverUrl ?? entry.coverURL, 'case-video');
  if (coverUrl !== null) video.coverUrl = coverUrl;
  if (isPositiveFinite(entry.aspectRatio)) video.aspectRatio = entry.aspectRatio;
  if (typeof entry.durationSeconds === 'number' && Number.isFinite(entry.durationSeconds) && entry.durationSeconds >= 0) {
    video.durationSeconds = entry.durationSeconds;
  }
  if (isCount(entry.pixelWidth)) video.pixelWidth = entry.pixelWidth;
  if (isCount(entry.pixelHeight)) video.pixelHeight = entry.pixelHeight;
  if (Array.isArray(entry.sourceRefs)) {
    video.sourceRefs = entry.sourceRefs
      .filter((ref: unknown): ref is { source: string; id: string } => isJsonObject(ref) && typeof ref.source === 'string' && typeof ref.id === 'string')
      .map((ref) => ({ source: ref.source.slice(0, 256), id: ref.id.slice(0, 256) }));
  }
  return video;
}

const collator = new Intl.Collator('zh-CN');

function byOrderThenTitle(a: { sourceOrder: number; title: string }, b: { sourceOrder: number; title: string }): number {
  return a.sourceOrder - b.sourceOrder || collator.compare(a.title, b.title);
}

export function decodeCaseVideoCatalog(value: unknown): CaseVideoCatalog {
  if (!isJsonObject(value)) throw badResponse('案例视频目录格式无效');
  const schemaVersion = value.schemaVersion;
  if (schemaVersion !== 1 && schemaVersion !== 2) throw new ServiceError('unsupported_schema', '案例视频目录版本暂不受支持');

  const categories = decodeCategories(value.categories);
  if (!Array.isArray(value.videos)) throw badResponse('响应字段 videos 类型无效');
  if (value.videos.length > MAXIMUM_VIDEOS) throw new ServiceError('response_too_large', '案例视频目录项目过多');
  const categoryIds = new Set(categories.map((category) => category.id));
  const seen = new Set<string>();
  const videos: CaseVideoItem[] = [];
  value.videos.forEach((entry: unknown, position) => {
    const video = decodeVideo(entry, position, categoryIds, seen);
    if (video) videos.push(video);
  });
  if (videos.length === 0) throw badResponse('案例视频目录中没有可播放内容');

  categories.sort(byOrderThenTitle);
  videos.sort(byOrderThenTitle);
  const catalog: CaseVideoCatalog = { schemaVersion, categories, videos };
  const catalogVersion = stringValue(value.catalogVersion, 'catalogVersion', { optional: true, maxLength: 256, allowEmpty: true });
  if (catalogVersion !== undefined) catalog.catalogVersion = catalogVersion;
  const brand = stringValue(value.brand, 'brand', { optional: true, maxLength: 128, allowEmpty: true });
  if (brand !== undefined) catalog.brand = brand;
  return catalog;
}
