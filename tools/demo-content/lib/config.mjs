// Fixed release folders of the brand's content CDN and the run presets.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const TOOL_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const REPO_ROOT = path.resolve(TOOL_DIR, '..', '..');

export const CONTENT_VERSION = '2026-08-04-v1';
export const DEFAULT_SEED = 20260804;

/** URL paths on the content CDN (and, for the recordings, on the video host). */
export const CDN = {
  contentBase: `/nivra/app-content/${CONTENT_VERSION}`,
  catalogs: `/nivra/app-content/${CONTENT_VERSION}/catalogs`,
  websiteProducts: `/nivra/app-content/${CONTENT_VERSION}/products`,
  legacyCases: `/nivra/app-content/${CONTENT_VERSION}/legacy-cases`,
  documents: `/nivra/app-content/${CONTENT_VERSION}/documents`,
  publicMedia: '/nivra/app-content/media/public',
  materials: '/nivra/material-textures/2026-07-24-v1',
  finished: '/nivra/product-catalog/2026-08-10-v1',
  halvern: '/nivra/product-catalog/2026-08-14-halvern-v1',
  gallery: `/nivra/picture-gallery/${CONTENT_VERSION}`,
  brandVideos: '/nivra/videos/brand',
  caseVideos: '/nivra/videos/cases',
  aiTutorials: '/nivra/videos/ai-tutorials',
  aiTutorialRelease: '/nivra/videos/ai-tutorials/2026-07-28',
  factoryPosters: '/nivra/videos/factory',
  brandPartners: '/nivra/brand-partners/2026-07-30-v1',
  vodFactory: '/nivra/factory-recordings/2026-09-04',
};

export const GALLERY_CATALOG_FILE = 'NivraCaseGalleryCatalog.json';
export const CASE_VIDEO_CATALOG_FILE = 'NivraCaseVideoCatalog.json';

/**
 * Run presets. "default" is what the demo backend serves; "small" keeps every
 * count of the stored files but draws tiny pictures and a short gallery, for
 * tests that must generate twice.
 */
export const SIZE_PRESETS = {
  default: {
    name: 'default',
    galleryImages: 1536,
    caseCatalogVideos: 48,
    pixelScale: 1,
    video: { fps: 10, minSeconds: 3, maxSeconds: 6, hlsSeconds: 12, hlsSegment: 4, crf: 30 },
  },
  small: {
    name: 'small',
    galleryImages: 96,
    caseCatalogVideos: 10,
    pixelScale: 0.125,
    video: { fps: 6, minSeconds: 1, maxSeconds: 2, hlsSeconds: 4, hlsSegment: 2, crf: 36 },
  },
};

const REQUIRED_ORIGINS = ['appApi', 'contentCdn', 'videoOnDemand', 'brandSite', 'partnerSite', 'documentStorage'];

export class UsageError extends Error {}

/** Reads config/profiles/<name>.json and returns its origins in canonical form. */
export async function loadProfile(name, repoRoot = REPO_ROOT) {
  if (!/^[a-z][a-z0-9-]{0,31}$/.test(name)) {
    throw new UsageError(`构建配置名称无效：${name}`);
  }
  const file = path.join(repoRoot, 'config', 'profiles', `${name}.json`);
  let text;
  try {
    text = await readFile(file, 'utf8');
  } catch (error) {
    throw new UsageError(`无法读取构建配置 config/profiles/${name}.json：${error.message}`);
  }
  let profile;
  try {
    profile = JSON.parse(text);
  } catch (error) {
    throw new UsageError(`构建配置 config/profiles/${name}.json 不是有效 JSON：${error.message}`);
  }
  const origins = {};
  for (const key of REQUIRED_ORIGINS) {
    const raw = profile?.origins?.[key];
    let url;
    try {
      url = new URL(raw);
    } catch {
      throw new UsageError(`构建配置 ${name} 缺少有效的 origins.${key}`);
    }
    if (url.protocol !== 'https:' && url.protocol !== 'http:') {
      throw new UsageError(`构建配置 ${name} 的 origins.${key} 必须是 http 或 https 地址`);
    }
    origins[key] = url.origin;
  }
  return { name, origins, text };
}
