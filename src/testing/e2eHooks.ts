// Test builds only: gives end-to-end probes running in the real host a handle on the
// services, so they can check them against the real bridge and demo backend.
import { logoutApp } from '../services/appAuth';
import { fetchPrivateContentAsset } from '../services/contentAssets';
import { getContentModuleClient, loadContentModule, subscribeContentModules } from '../services/contentModules';
import { readResponseText } from '../services/http';
import { KnowledgeSseParser } from '../services/knowledgeSse';
import { createRuntimeAdapter, hostAwareFetch } from '../services/runtime';
import { trustedResourceHref, trustedResourceUrl } from '../services/trustedUrls';

const hooks = Object.freeze({
  hostAwareFetch,
  createRuntimeAdapter,
  getContentModuleClient,
  loadContentModule,
  subscribeContentModules,
  fetchPrivateContentAsset,
  readResponseText,
  KnowledgeSseParser,
  trustedResourceUrl,
  trustedResourceHref,
  loadDownloads: () => import('./downloadsE2e'),
  loadContentViews: () => import('./contentRefreshE2e'),
  loadContentModel: () => import('../content/loaders'),
  loadRemoteCatalogs: () => import('../services/remoteCatalogs'),
  loadCaseGalleryDecoder: () => import('../services/caseGalleryCatalog'),
  logoutApp,
  loadShowroomData: () => import('../pages/showroom/loadShowroomPage'),
  loadKnowledgeView: () => import('./knowledgeE2e'),
});

declare global {
  interface Window {
    __nivraE2E?: typeof hooks;
  }
}

export function installE2eHooks(): void {
  window.__nivraE2E = hooks;
}
