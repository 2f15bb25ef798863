// The case videos page's data: the catalogue through the shared accessor. Only when the CDN
// catalogue stood in for the content service is the stored fallback merged beneath it; a
// catalogue the content service published (or withdrew) is shown as it stands.

import { getNivraCatalogRepositories } from '../../components/media/catalogs';
import { readStoredContent, STORED_CONTENT_PATHS } from '../../content/storedContent';
import type { CaseVideoCatalog } from '../../services/caseVideoCatalog';
import { EMPTY_CASE_VIDEO_CATALOG, mergeCaseVideoCatalogs, normalizeStoredCaseVideos, type CaseVideoLoadSource } from './caseVideoRules';

export interface CaseVideoPageData {
  catalog: CaseVideoCatalog;
  /** How the catalogue was loaded; `useAsyncData` reads it for the stale flag. */
  source: CaseVideoLoadSource;
}

/** The content modules the page reads, for its refresh status. */
export const CASE_VIDEO_MODULES = 'case-videos';

/** The stored fallback catalogue; a missing or broken file is an empty catalogue, never an error. */
export async function storedCaseVideoFallback(): Promise<CaseVideoCatalog> {
  try {
    return normalizeStoredCaseVideos(await readStoredContent(STORED_CONTENT_PATHS.videos));
  } catch {
    return EMPTY_CASE_VIDEO_CATALOG;
  }
}

export async function loadCaseVideoPage({ forceRefresh = false }: { forceRefresh?: boolean } = {}): Promise<CaseVideoPageData> {
  const catalogs = await getNivraCatalogRepositories();
  const result = await catalogs.caseVideos.load({ forceRefresh });
  if (result.managed) return { catalog: result.data, source: result.source };
  return { catalog: mergeCaseVideoCatalogs(result.data, await storedCaseVideoFallback()), source: result.source };
}
