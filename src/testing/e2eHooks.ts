// Test builds only: gives end-to-end probes running in the real host a handle on the
// services, so they can check them against the real bridge and demo backend.
import { createRuntimeAdapter, hostAwareFetch } from '../services/runtime';

declare global {
  interface Window {
    __nivraE2E?: {
      hostAwareFetch: typeof hostAwareFetch;
      createRuntimeAdapter: typeof createRuntimeAdapter;
      loadDownloads: () => Promise<typeof import('./downloadsE2e')>;
    };
  }
}

export function installE2eHooks(): void {
  window.__nivraE2E = Object.freeze({
    hostAwareFetch,
    createRuntimeAdapter,
    loadDownloads: () => import('./downloadsE2e'),
  });
}
