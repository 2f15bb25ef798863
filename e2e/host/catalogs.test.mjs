// The CDN catalogues inside the real host against the demo backend: the case gallery and the
// case videos download through the HTTP bridge, are kept in the host's store file, and load
// from that stored copy after a restart with the backend stopped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost, repoRoot } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { waitInPage } from '../lib/signin.mjs';

const catalogDir = join(repoRoot, 'build/demo-content/cdn/nivra/app-content/2026-08-04-v1/catalogs');
const gallery = JSON.parse(readFileSync(join(catalogDir, 'NivraCaseGalleryCatalog.json'), 'utf8'));
const videos = JSON.parse(readFileSync(join(catalogDir, 'NivraCaseVideoCatalog.json'), 'utf8'));

// Loads both catalogues through fresh repositories on the page's runtime adapter.
const loadBoth = (options) => `${waitInPage('window.__nivraE2E')}
  const e2e = window.__nivraE2E;
  const { createNivraCatalogRepositories } = await e2e.loadRemoteCatalogs();
  const runtime = await e2e.createRuntimeAdapter();
  const repositories = createNivraCatalogRepositories(runtime);
  const outcome = async (repository) => {
    try {
      const result = await repository.load(${JSON.stringify(options)});
      const data = result.data;
      return { ok: true, source: result.source, etag: result.etag ?? null,
        count: (data.items ?? data.videos).length, categories: data.categories.length };
    } catch (error) {
      return { ok: false, code: error.code ?? null, message: error.message };
    }
  };
  return { kind: runtime.kind, gallery: await outcome(repositories.caseGallery), videos: await outcome(repositories.caseVideos) };`;

test('catalogues load over the bridge, are stored and load again offline', async () => {
  const home = mkdtempSync(join(tmpdir(), 'nivra-e2e-catalogs-'));
  let server = await startDemoServer();
  try {
    let host = startHost({ steps: true, home });
    try {
      const first = await host.step(loadBoth({}), 'the first load');
      assert.equal(first.kind, 'desktop');
      assert.deepEqual(first.gallery, { ok: true, source: 'network', etag: first.gallery.etag, count: gallery.items.length, categories: gallery.categories.length }, JSON.stringify(first));
      assert.ok(first.gallery.etag, 'the entity tag was not kept');
      assert.deepEqual([first.videos.ok, first.videos.source, first.videos.count], [true, 'network', videos.videos.length], JSON.stringify(first));

      // A forced load asks again with the stored entity tag; the CDN answers 304 and the copy stays.
      const revalidated = await host.step(loadBoth({ forceRefresh: true }), 'the forced revalidation');
      assert.deepEqual([revalidated.gallery.source, revalidated.videos.source], ['cache', 'cache'], JSON.stringify(revalidated));
      assert.match(server.output, /NivraCaseGalleryCatalog\.json 304/);
    } finally {
      await host.stop();
    }

    await server.stop();
    server = null;
    host = startHost({ steps: true, home });
    try {
      const offline = await host.step(loadBoth({}), 'loading with the backend stopped');
      assert.deepEqual([offline.gallery.ok, offline.gallery.source, offline.gallery.count], [true, 'cache', gallery.items.length], JSON.stringify(offline));
      assert.deepEqual([offline.videos.ok, offline.videos.source, offline.videos.count], [true, 'cache', videos.videos.length], JSON.stringify(offline));
      const forced = await host.step(loadBoth({ forceRefresh: true }), 'a forced load with the backend stopped');
      assert.deepEqual([forced.gallery.source, forced.videos.source], ['stale-cache', 'stale-cache'], JSON.stringify(forced));
    } finally {
      await host.stop();
    }
  } finally {
    await server?.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
