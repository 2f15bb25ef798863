// Test builds only: gives end-to-end probes running in the real host a handle on the
// services, so they can check them against the real bridge and demo backend.
import { fetchPrivateContentAsset } from '../services/contentAssets';
import { getContentModuleClient, loadContentModule, subscribeContentModules } from '../services/contentModules';
import { createRuntimeAdapter, hostAwareFetch } from '../services/runtime';

const hooks = Object.freeze({
  hostAwareFetch,
  createRuntimeAdapter,
  getContentModuleClient,
  loadContentModule,
  subscribeContentModules,
  fetchPrivateContentAsset,
  loadDownloads: () => import('./downloadsE2e'),
});

declare global {
  interface Window {
    __nivraE2E?: typeof hooks;
  }
}

export function installE2eHooks(): void {
  window.__nivraE2E = hooks;
}
