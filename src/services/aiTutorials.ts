// The AI tutorial catalogue: the "ai-learning" content module, while the service has never
// delivered it the older standalone catalogue on the content CDN, and as the last resort the two
// courses built into the client. A catalogue is taken whole or not at all.

import { loadContentModule, type ContentSource } from './contentModules';
import { ServiceError } from './errors';
import { readResponseText } from './http';
import { hostAwareFetch } from './runtime';
import { NIVRA_STATIC_ORIGIN, trustedResourceUrl } from './trustedUrls';
import { isJsonObject, parseJson } from './validation';

export interface AiTutorialCategory {
  id: string;
  title: string;
  sourceOrder: number;
}

export interface AiTutorialVideo {
  id: string;
  platformId: string;
  title: string;
  summary: string;
  coverUrl: string;
  videoUrl: string;
  durationSeconds: number;
  aspectRatio: number;
  pixelWidth: number;
  pixelHeight: number;
  sourceOrder: number;
  tags: string[];
}

export interface AiTutorialCatalog {
  schemaVersion: 1;
  updatedAt: string;
  title: string;
  categories: AiTutorialCategory[];
  videos: AiTutorialVideo[];
}

/** Shaped like every content result (`data` and `source`), so unchanged revisions are recognised. */
export interface AiTutorialCatalogResult {
  data: AiTutorialCatalog;
  source: ContentSource;
}

export const AI_TUTORIAL_MODULE = 'ai-learning';
export const AI_TUTORIAL_STANDALONE_PATH = '/nivra/videos/ai-tutorials/catalog.json';
const STANDALONE_MAX_BYTES = 2 * 1024 * 1024;

const TEXT = {
  invalid: 'AI 教学目录格式无效',
  missingCategory: '课程分类不存在：',
  untrustedMedia: '课程资源地址不可信：',
  untrustedCatalog: 'AI 教学目录地址不可信',
  requestFailed: 'AI 教学目录请求失败：',
} as const;

function invalid(field: string): ServiceError {
  return new ServiceError('bad_response', `${TEXT.invalid}（${field}）`);
}

/** A text of `min` to `max` characters after trimming. */
function text(value: unknown, field: string, min: number, max: number): string {
  if (typeof value !== 'string') throw invalid(field);
  const trimmed = value.trim();
  const length = Array.from(trimmed).length;
  if (length < min || length > max) throw invalid(field);
  return trimmed;
}

function integer(value: unknown, field: string, min: number, max = Number.MAX_SAFE_INTEGER): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < min || value > max) throw invalid(field);
  return value;
}

function list(value: unknown, field: string, max: number): unknown[] {
  if (!Array.isArray(value) || value.length > max) throw invalid(field);
  return value;
}

const collator = new Intl.Collator('zh-CN');
const byOrderThenTitle = (a: { sourceOrder: number; title: string }, b: { sourceOrder: number; title: string }) =>
  a.sourceOrder - b.sourceOrder || collator.compare(a.title, b.title);

function trustedMedia(value: unknown, videoId: string): string {
  const url = typeof value === 'string' && value.trim() !== '' ? trustedResourceUrl(value.trim(), 'ai-tutorial') : null;
  if (!url) throw new ServiceError('untrusted_url', TEXT.untrustedMedia + videoId);
  return url.href;
}

/** Checks a catalogue as a whole; categories and videos come back sorted by order, then title. */
export function normalizedCatalog(raw: unknown): AiTutorialCatalog {
  if (!isJsonObject(raw)) throw invalid('catalog');
  if (raw.schemaVersion !== 1) throw new ServiceError('unsupported_schema', 'AI 教学目录版本暂不受支持');
  const updatedAt = text(raw.updatedAt, 'updatedAt', 1, 128);
  const title = text(raw.title, 'title', 1, 80);
  const categories = list(raw.categories, 'categories', 32).map((entry, index): AiTutorialCategory => {
    const field = `categories[${index}]`;
    if (!isJsonObject(entry)) throw invalid(field);
    return {
      id: text(entry.id, `${field}.id`, 1, 64),
      title: text(entry.title, `${field}.title`, 1, 40),
      sourceOrder: integer(entry.sourceOrder, `${field}.sourceOrder`, 0),
    };
  });
  const categoryIds = new Set(categories.map((category) => category.id));
  const videos = list(raw.videos, 'videos', 500).map((entry, index): AiTutorialVideo => {
    const field = `videos[${index}]`;
    if (!isJsonObject(entry)) throw invalid(field);
    const id = text(entry.id, `${field}.id`, 1, 96);
    const platformId = text(entry.platformId, `${field}.platformId`, 1, 64);
    if (!categoryIds.has(platformId)) throw new ServiceError('bad_response', TEXT.missingCategory + platformId);
    const aspectRatio = entry.aspectRatio;
    if (typeof aspectRatio !== 'number' || !Number.isFinite(aspectRatio) || aspectRatio <= 0 || aspectRatio > 8) {
      throw invalid(`${field}.aspectRatio`);
    }
    const tags = entry.tags === undefined || entry.tags === null ? [] : list(entry.tags, `${field}.tags`, 12);
    return {
      id,
      platformId,
      title: text(entry.title, `${field}.title`, 1, 80),
      summary: text(entry.summary, `${field}.summary`, 1, 300),
      coverUrl: trustedMedia(entry.coverUrl, id),
      videoUrl: trustedMedia(entry.videoUrl, id),
      durationSeconds: integer(entry.durationSeconds, `${field}.durationSeconds`, 1, 86_400),
      aspectRatio,
      pixelWidth: integer(entry.pixelWidth, `${field}.pixelWidth`, 1, 16_384),
      pixelHeight: integer(entry.pixelHeight, `${field}.pixelHeight`, 1, 16_384),
      sourceOrder: integer(entry.sourceOrder, `${field}.sourceOrder`, 0),
      tags: tags.map((tag, tagIndex) => text(tag, `${field}.tags[${tagIndex}]`, 1, 30)),
    };
  });
  return {
    schemaVersion: 1,
    updatedAt,
    title,
    categories: categories.sort(byOrderThenTitle),
    videos: videos.sort(byOrderThenTitle),
  };
}

/** "0:59", "2:05", "61:40". */
export function formatTutorialDuration(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

const BUILT_IN_RELEASE = '/nivra/videos/ai-tutorials/2026-07-28/';

function builtInVideo(id: string, platformId: string, title: string, summary: string, durationSeconds: number, sourceOrder: number, tags: string[]) {
  const base = `${NIVRA_STATIC_ORIGIN}${BUILT_IN_RELEASE}${id}/`;
  return {
    id,
    platformId,
    title,
    summary,
    coverUrl: `${base}poster.jpg`,
    videoUrl: `${base}master.mp4`,
    durationSeconds,
    aspectRatio: 0.5625,
    pixelWidth: 720,
    pixelHeight: 1280,
    sourceOrder,
    tags,
  };
}

/** The last resort: two courses whose files lie on the content CDN. */
export const BUILT_IN_AI_TUTORIAL_CATALOG = Object.freeze({
  schemaVersion: 1,
  updatedAt: '2026-07-28T23:50:00+08:00',
  title: 'NIVRA AI 学习中心',
  categories: [
    { id: 'pai-design', title: '派设计', sourceOrder: 1 },
    { id: 'general', title: '通用技巧', sourceOrder: 2 },
  ],
  videos: [
    builtInVideo('pai-ai-efficiency', 'pai-design', 'AI 快速出图与软装搭配', '用派设计快速完成户型出图，并替换软装与材质。', 38, 1, ['快速出图', '软装搭配', '材质']),
    builtInVideo('ai-interactive-presentation', 'general', 'AI 交互式方案汇报', '把设计方案变成可交互的汇报页面，与顾客一起调整细节。', 125, 2, ['方案汇报', '效果展示', 'AI工作流']),
  ],
});

/** The older standalone catalogue on the content CDN, checked as the module is. */
export async function loadStandaloneAiTutorialCatalog(fetchImpl: typeof fetch = hostAwareFetch): Promise<AiTutorialCatalog> {
  const url = trustedResourceUrl(`${NIVRA_STATIC_ORIGIN}${AI_TUTORIAL_STANDALONE_PATH}`, 'ai-tutorial');
  if (!url || !url.pathname.endsWith('.json')) throw new ServiceError('untrusted_url', TEXT.untrustedCatalog);
  const response = await fetchImpl(url.href, { headers: { Accept: 'application/json' }, cache: 'no-store' });
  if (!response.ok) throw new ServiceError('remote_error', TEXT.requestFailed + response.status, { status: response.status });
  return normalizedCatalog(parseJson(await readResponseText(response, STANDALONE_MAX_BYTES)));
}

/** The standalone catalogue, else the built-in one; never fails. */
async function fallbackCatalog(): Promise<AiTutorialCatalog> {
  try {
    return await loadStandaloneAiTutorialCatalog();
  } catch {
    return normalizedCatalog(BUILT_IN_AI_TUTORIAL_CATALOG);
  }
}

export async function loadAiTutorialCatalog(options: { forceRefresh?: boolean } = {}): Promise<AiTutorialCatalogResult> {
  const result = await loadContentModule(AI_TUTORIAL_MODULE, normalizedCatalog, {
    fallback: fallbackCatalog,
    forceRefresh: options.forceRefresh ?? false,
    progressive: true,
  });
  return { data: result.data, source: result.source };
}
