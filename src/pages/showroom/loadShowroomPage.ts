// The showroom's data: the case gallery through the shared catalogue accessor and the showroom
// policy, loaded side by side; either failing fails the page load.

import { getNivraCatalogRepositories } from '../../components/media/catalogs';
import { loadShowroomPolicy } from '../../content/loaders';
import type { ShowroomPolicy } from '../../content/showroom';
import type { CaseGalleryCatalog } from '../../services/caseGalleryCatalog';
import type { ContentSource } from '../../services/contentModules';

export interface ShowroomPageData {
  catalog: CaseGalleryCatalog;
  /** How the catalogue was loaded; `useAsyncData` reads it for the stale flag. */
  source: Exclude<ContentSource, 'fallback'>;
  policy: ShowroomPolicy;
}

/** The content modules the page reads, for its refresh status. */
export const SHOWROOM_MODULES = 'case-gallery,showroom';

export async function loadShowroomPage({ forceRefresh = false }: { forceRefresh?: boolean } = {}): Promise<ShowroomPageData> {
  const catalogs = await getNivraCatalogRepositories();
  const [gallery, policy] = await Promise.all([catalogs.caseGallery.load({ forceRefresh }), loadShowroomPolicy({ forceRefresh })]);
  return { catalog: gallery.data, source: gallery.source, policy };
}
