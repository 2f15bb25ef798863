// Recorded factory films: the "factory-recordings" content module, its decoder, the built-in
// list used until the content service has delivered the module, and the cache-busting rewrite
// of every HLS request to the video-on-demand host.

import { BUILD_PROFILE } from '../config/buildProfile';
import { loadContentModule, type ContentSource } from './contentModules';
import { ServiceError } from './errors';
import { NIVRA_STATIC_ORIGIN, SHARED_PUBLIC_MEDIA_PREFIX } from './trustedUrls';
import { isJsonObject } from './validation';

export interface FactoryRecording {
  id: string;
  title: string;
  subtitle: string;
  /** Display text such as "01:27:46". */
  duration: string;
  /** Text such as "9:16". */
  aspectRatio: string;
  mediaUrl: string;
  posterUrl: string;
}

export interface FactoryRecordingsData {
  recordings: FactoryRecording[];
  source: ContentSource;
}

export const FACTORY_RECORDINGS_MODULE = 'factory-recordings';
export const FACTORY_RECORDINGS_MAX_ITEMS = 1000;
/** Raised whenever the films on the video host are re-encoded, so no old segment is reused. */
export const FACTORY_VOD_CACHE_VERSION = '20260904-cors';
const DEFAULT_ASPECT_RATIO = '9:16';

const VOD_ORIGIN = new URL(BUILD_PROFILE.origins.videoOnDemand ?? 'https://invalid.invalid').origin;
const FACTORY_POSTER_BASE = `${NIVRA_STATIC_ORIGIN}/nivra/videos/factory/`;
const FACTORY_VOD_BASE = `${VOD_ORIGIN}/nivra/factory-recordings/2026-09-04/`;

/** The films shown while the content service has never delivered the module. */
export const BUILT_IN_FACTORY_RECORDINGS: readonly FactoryRecording[] = Object.freeze([
  {
    id: 'factory-production',
    title: '工厂生产实录',
    subtitle: '从板件加工到成品展示的完整生产记录',
    duration: '01:27:46',
    aspectRatio: '9:16',
    mediaUrl: `${FACTORY_VOD_BASE}factory-production/index.m3u8`,
    posterUrl: `${FACTORY_POSTER_BASE}factory-production/poster.jpg`,
  },
  {
    id: 'factory-visit',
    title: '工厂参观实录',
    subtitle: '走进尼芙拉智造工厂，近距离了解设备、工艺与生产现场',
    duration: '01:09:39',
    aspectRatio: '9:16',
    mediaUrl: `${FACTORY_VOD_BASE}factory-visit/index.m3u8`,
    posterUrl: `${FACTORY_POSTER_BASE}factory-visit/poster.jpg`,
  },
].map((recording) => Object.freeze(recording)));

const BUILT_IN_MEDIA_URLS = new Set(BUILT_IN_FACTORY_RECORDINGS.map((recording) => recording.mediaUrl));

const TEXT = {
  shape: '工厂实录目录格式无效',
  tooMany: '工厂实录目录条目过多',
  entry: (index: number) => `工厂实录第 ${index + 1} 条无效`,
} as const;

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** On the content CDN over https, with no credentials and no fragment. */
function cdnUrl(value: unknown): URL | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  const url = parseUrl(text);
  if (!url || url.protocol !== 'https:' || url.origin !== NIVRA_STATIC_ORIGIN) return null;
  if (url.username !== '' || url.password !== '' || text.includes('#')) return null;
  return url;
}

export function trustedFactoryPosterUrl(value: unknown): string | null {
  return cdnUrl(value)?.href ?? null;
}

/** One of the built-in films, or a public MP4 file on the content CDN (no query). */
export function trustedFactoryMediaUrl(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (BUILT_IN_MEDIA_URLS.has(text)) return text;
  const url = cdnUrl(text);
  if (!url || text.includes('?')) return null;
  return url.pathname.startsWith(SHARED_PUBLIC_MEDIA_PREFIX) && url.pathname.endsWith('.mp4') ? url.href : null;
}

function optionalText(value: unknown): string | null {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value.trim() : null;
}

function aspectRatioText(value: unknown): string | null {
  if (value === undefined || value === null) return DEFAULT_ASPECT_RATIO;
  if (typeof value === 'number') return Number.isFinite(value) && value > 0 ? String(value) : null;
  if (typeof value !== 'string') return null;
  const text = value.trim();
  return text === '' ? DEFAULT_ASPECT_RATIO : text;
}

function badModule(message: string): ServiceError {
  return new ServiceError('bad_response', message);
}

/** Decodes the module's data; any broken entry rejects the whole list. */
export function decodeFactoryRecordings(data: unknown): FactoryRecording[] {
  if (!isJsonObject(data) || !Array.isArray(data.recordings)) throw badModule(TEXT.shape);
  if (data.recordings.length > FACTORY_RECORDINGS_MAX_ITEMS) throw badModule(TEXT.tooMany);
  return data.recordings.map((entry, index) => {
    if (!isJsonObject(entry)) throw badModule(TEXT.entry(index));
    const id = typeof entry.id === 'string' ? entry.id.trim() : '';
    const title = optionalText(entry.title);
    const subtitle = optionalText(entry.subtitle);
    const duration = optionalText(entry.duration);
    const aspectRatio = aspectRatioText(entry.aspectRatio);
    const mediaUrl = trustedFactoryMediaUrl(entry.mediaUrl);
    const posterUrl = trustedFactoryPosterUrl(entry.posterUrl);
    if (id === '' || title === null || subtitle === null || duration === null || aspectRatio === null || !mediaUrl || !posterUrl) {
      throw badModule(TEXT.entry(index));
    }
    return { id, title, subtitle, duration, aspectRatio, mediaUrl, posterUrl };
  });
}

/** The films of the content module, or the built-in list while the module was never delivered. */
export async function loadFactoryRecordings(options: { forceRefresh: boolean }): Promise<FactoryRecordingsData> {
  const result = await loadContentModule(FACTORY_RECORDINGS_MODULE, decodeFactoryRecordings, {
    fallback: async () => BUILT_IN_FACTORY_RECORDINGS.map((recording) => ({ ...recording })),
    forceRefresh: options.forceRefresh,
    progressive: true,
  });
  return { recordings: result.data, source: result.source };
}

/** Width ÷ height of a ratio text ("9:16", "1.78"), or NaN. */
export function aspectRatioValue(text: string): number {
  const parts = text.split(/[:/]/);
  if (parts.length === 2) return Number(parts[0]) / Number(parts[1]);
  return parts.length === 1 ? Number(parts[0]) : Number.NaN;
}

/** "9:16 竖屏", "16:9 横屏", "1:1 方形". */
export function factoryRecordingFormatLabel(aspectRatio: string): string {
  const value = aspectRatioValue(aspectRatio);
  const orientation = value > 1 ? '横屏' : value === 1 ? '方形' : '竖屏';
  return `${aspectRatio} ${orientation}`;
}

/** "FILM 01" for the first film. */
export function factoryRecordingIndexLabel(index: number): string {
  return `FILM ${String(index + 1).padStart(2, '0')}`;
}

/** Sets the cache version on an https URL of the video host; anything else stays as it is. */
export function versionFactoryVodRequest(url: string): string {
  const parsed = parseUrl(url);
  if (!parsed || parsed.protocol !== 'https:' || parsed.origin !== VOD_ORIGIN) return url;
  parsed.searchParams.set('pv', FACTORY_VOD_CACHE_VERSION);
  return parsed.href;
}

/** Whether a media URL names an HLS playlist (its path ends in ".m3u8", any case). */
export function isHlsMediaUrl(url: string): boolean {
  const parsed = parseUrl(url);
  return (parsed?.pathname ?? url).toLowerCase().endsWith('.m3u8');
}
