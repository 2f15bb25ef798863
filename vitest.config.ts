import { configDefaults, defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

// Tests whose modules, all the way down, use no browser global: they run in plain Node, which
// spares them the document environment (loading it costs about a second of processor time per
// file). Every other test file gets the document environment.
const nodeOnly = [
  'src/components/media/caseVideoGridLayout.test.ts',
  'src/config/buildProfile.test.ts',
  'src/content/mediaContent.test.ts',
  'src/content/products.test.ts',
  'src/pages/caseVideos/caseVideoRules.test.ts',
  'src/pages/portal/portalUrls.test.ts',
  'src/pages/productCatalog.test.ts',
  'src/pages/showroom/showroomLookups.test.ts',
  'src/pages/showroom/showroomRules.test.ts',
  'src/pages/videos/brandVideoRules.test.ts',
  'src/services/caseGalleryCatalog.test.ts',
  'src/services/caseVideoCatalog.test.ts',
  'src/services/errors.test.ts',
  'src/services/knowledgeSse.test.ts',
  'src/services/speechRecognition.test.ts',
  'src/services/validation.test.ts',
  'src/test/storedUiBuild.test.ts',
  'tools/brand-artwork/brand-artwork.test.mjs',
];

export default defineConfig((env) =>
  mergeConfig(viteConfig(env), {
    test: {
      setupFiles: ['src/test/setup.ts'],
      restoreMocks: true,
      // Rendering tests take several seconds each on a loaded two-core machine; the default of
      // 5 s failed them there without any fault in the code under test.
      testTimeout: 30_000,
      hookTimeout: 30_000,
      projects: [
        {
          extends: true,
          test: {
            name: 'dom',
            environment: 'jsdom',
            include: ['src/**/*.test.{ts,tsx}', 'tools/brand-artwork/**/*.test.mjs', 'host/src/portal_scripts/*.test.mjs'],
            exclude: [...configDefaults.exclude, ...nodeOnly],
          },
        },
        { extends: true, test: { name: 'node', environment: 'node', include: nodeOnly } },
      ],
    },
  }),
);
