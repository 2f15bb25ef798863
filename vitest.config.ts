import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

export default defineConfig((env) =>
  mergeConfig(viteConfig(env), {
    test: {
      // Test files whose modules use no browser global say `// @vitest-environment node` at
      // their top and spare themselves the document environment (about a second per file).
      environment: 'jsdom',
      include: ['src/**/*.test.{ts,tsx}', 'tools/brand-artwork/**/*.test.mjs', 'host/src/portal_scripts/*.test.mjs'],
      setupFiles: ['src/test/setup.ts'],
      restoreMocks: true,
      // Rendering tests take several seconds each on a loaded two-core machine; the default of
      // 5 s failed them there without any fault in the code under test.
      testTimeout: 30_000,
      hookTimeout: 30_000,
    },
  }),
);
