// The one way pages reach the two large media catalogues: the content-module service first and,
// while it has never delivered a catalogue on this device, the CDN catalogue as the fallback.
// One accessor per application run, so every page shares one cache handle and concurrent loads
// are merged.

import { loadContentModule, type ContentSource } from '../../services/contentModules';
import { createNivraCatalogRepositories, type NivraCatalogRepositories } from '../../services/remoteCatalogs';
import { createRuntimeAdapter } from '../../services/runtime';
import {
  CASE_GALLERY_ROOT_ID,
  CASE_GALLERY_ROOT_TITLE,
  decodeCaseGalleryCatalog,
  type CaseGalleryCatalog,
} from '../../services/caseGalleryCatalog';
import { decodeCaseVideoCatalog, type CaseVideoCatalog } from '../../services/caseVideoCatalog';
import { isJsonObject } from '../../services/validation';

export interface ManagedCatalogLoadOptions {
  forceRefresh?: boolean;
}

export interface ManagedCatalogLoadResult<T> {
  data: T;
  /** "fallback" never appears: a CDN copy is reported as "stale-cache". */
  source: Exclude<ContentSource, 'fallback'>;
  /** The time of the call. */
  cachedAt: Date;
}

export interface ManagedCaseVideosLoadResult extends ManagedCatalogLoadResult<CaseVideoCatalog> {
  /** False when the CDN catalogue stood in for the module. */
  managed: boolean;
}

export interface NivraManagedCatalogs {
  caseGallery: { load(options?: ManagedCatalogLoadOptions): Promise<ManagedCatalogLoadResult<CaseGalleryCatalog>> };
  caseVideos: { load(options?: ManagedCatalogLoadOptions): Promise<ManagedCaseVideosLoadResult> };
}

/**
 * A case gallery from the content service. A module with no categories and no items (nothing
 * published yet) becomes a schema-2 catalogue with only the root "全部图片"; anything else is
 * decoded as the CDN catalogue is.
 */
export function decodeManagedCaseGallery(value: unknown): CaseGalleryCatalog {
  if (isJsonObject(value) && Array.isArray(value.categories) && value.categories.length === 0 && Array.isArray(value.items) && value.items.length === 0) {
    const source = isJsonObject(value.source) ? { ...value.source, categoryCount: 0, imageCount: 0 } : value.source;
    return decodeCaseGalleryCatalog({
      ...value,
      schemaVersion: 2,
      rootCategoryId: CASE_GALLERY_ROOT_ID,
      featuredCategoryIds: [],
      categories: [
        {
          id: CASE_GALLERY_ROOT_ID,
          parentId: null,
          title: CASE_GALLERY_ROOT_TITLE,
          path: [],
          depth: 0,
          sortOrder: 0,
          directCount: 0,
          totalCount: 0,
          isLeaf: true,
          iconKey: '',
        },
      ],
      items: [],
      source,
    });
  }
  return decodeCaseGalleryCatalog(value);
}

/** The error's message if it is an error object with a non-blank message, else `fallback`. */
export function errorMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message.trim() !== '' ? error.message : fallback;
}

function managedResult<T>(data: T, source: ContentSource, calledAt: Date): ManagedCatalogLoadResult<T> {
  return { data, source: source === 'fallback' ? 'stale-cache' : source, cachedAt: calledAt };
}

/** Loads a module through the content service with the CDN repository's data as its fallback. */
async function loadManaged<T>(
  module: 'case-gallery' | 'case-videos',
  decode: (value: unknown) => T,
  repository: { load(options: { forceRefresh: boolean }): Promise<{ data: T }> },
  options: ManagedCatalogLoadOptions,
  now: () => Date,
): Promise<{ result: ManagedCatalogLoadResult<T>; managed: boolean }> {
  const calledAt = now();
  const forceRefresh = options.forceRefresh === true;
  const loaded = await loadContentModule(module, decode, {
    progressive: true,
    forceRefresh,
    fallback: async () => (await repository.load({ forceRefresh })).data,
  });
  return { result: managedResult(loaded.data, loaded.source, calledAt), managed: loaded.source !== 'fallback' };
}

function createManagedCatalogs(repositories: NivraCatalogRepositories, now: () => Date): NivraManagedCatalogs {
  return {
    caseGallery: {
      async load(options = {}) {
        return (await loadManaged('case-gallery', decodeManagedCaseGallery, repositories.caseGallery, options, now)).result;
      },
    },
    caseVideos: {
      async load(options = {}) {
        const { result, managed } = await loadManaged('case-videos', decodeCaseVideoCatalog, repositories.caseVideos, options, now);
        return { ...result, managed };
      },
    },
  };
}

let accessor: Promise<NivraManagedCatalogs> | null = null;

/** The catalogue accessor of this application run, created on first use from the runtime adapter. */
export function getNivraCatalogRepositories(): Promise<NivraManagedCatalogs> {
  if (!accessor) {
    const creating = createRuntimeAdapter().then((runtime) => createManagedCatalogs(createNivraCatalogRepositories(runtime), () => runtime.now()));
    accessor = creating;
    creating.catch(() => {
      if (accessor === creating) accessor = null;
    });
  }
  return accessor;
}
