import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig, type Plugin } from 'vite';
import { ezuikitVendorFiles } from './tools/ezuikit-vendor/plugin.ts';
import { pdfjsVendorPlugin } from './tools/pdfjs-vendor/plugin.ts';

const repositoryRoot = dirname(fileURLToPath(import.meta.url));
const publicDirectory = join(repositoryRoot, 'public');
const mainPage = join(publicDirectory, 'index.html');

/** The part of a build profile (config/profiles/<name>.json) that the UI is compiled with. */
interface UiBuildProfile {
  name: string;
  identity: { productName: string; executable: string; applicationId: string; version: string };
  origins: Record<string, string>;
  domains: Record<string, string[]>;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

/** Reads and checks config/profiles/<name>.json; every fault stops the build with its place named. */
function loadBuildProfile(name: string): UiBuildProfile {
  if (!/^[a-z][a-z0-9-]*$/.test(name)) {
    throw new Error(`NIVRA_PROFILE must name a profile in config/profiles (for example "demo"), not ${JSON.stringify(name)}`);
  }
  const file = `config/profiles/${name}.json`;
  let parsed: unknown;
  try {
    parsed = JSON.parse(readFileSync(join(repositoryRoot, file), 'utf8'));
  } catch (error) {
    throw new Error(`cannot read the build profile ${file}: ${error instanceof Error ? error.message : String(error)}`);
  }
  const fault = (what: string) => new Error(`build profile ${file}: ${what}`);
  if (!isRecord(parsed)) throw fault('the file must hold one JSON object');
  if (parsed.profile !== name) throw fault(`"profile" must be ${JSON.stringify(name)}`);

  const identity = parsed.identity;
  if (!isRecord(identity)) throw fault('"identity" must be an object');
  const identityKeys = ['productName', 'executable', 'applicationId', 'version'] as const;
  for (const key of identityKeys) {
    if (!nonEmptyString(identity[key])) throw fault(`"identity.${key}" must be a non-empty string`);
  }

  const origins = parsed.origins;
  if (!isRecord(origins)) throw fault('"origins" must be an object');
  for (const [role, origin] of Object.entries(origins)) {
    if (!nonEmptyString(origin)) throw fault(`"origins.${role}" must be a non-empty string`);
  }

  const domains = parsed.domains ?? {};
  if (!isRecord(domains)) throw fault('"domains" must be an object');
  for (const [role, patterns] of Object.entries(domains)) {
    if (!Array.isArray(patterns) || !patterns.every(nonEmptyString)) {
      throw fault(`"domains.${role}" must be a list of non-empty strings`);
    }
  }

  return {
    name,
    identity: {
      productName: identity.productName as string,
      executable: identity.executable as string,
      applicationId: identity.applicationId as string,
      version: identity.version as string,
    },
    origins: origins as Record<string, string>,
    domains: domains as Record<string, string[]>,
  };
}

/** Every file below `directory`, as slash-separated paths relative to it; dot files are skipped. */
function listFiles(directory: string, prefix = ''): string[] {
  const files: string[] = [];
  for (const entry of readdirSync(directory, { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    const path = prefix === '' ? entry.name : `${prefix}/${entry.name}`;
    if (entry.isDirectory()) files.push(...listFiles(join(directory, entry.name), path));
    else if (entry.isFile()) files.push(path);
  }
  return files.sort();
}

/**
 * The host serves the build output at the root of its own scheme. The main page lives in
 * public/ beside the splash page, so:
 *  - the processed main page is moved from public/index.html to index.html in the output;
 *  - every other file of public/ (splash page, brand artwork, icons, content, vendor files) is
 *    copied verbatim, in place of Vite's own public-directory copy, which would also copy the
 *    unprocessed main page;
 *  - the development server answers "/" and "/index.html" with the processed main page.
 */
function storedUiLayout(): Plugin {
  return {
    name: 'nivra-stored-ui-layout',
    enforce: 'post',
    generateBundle: {
      order: 'post',
      handler(_options, bundle) {
        const processed = bundle['public/index.html'];
        if (!processed || processed.type !== 'asset') {
          this.error('the processed main page public/index.html is missing from the bundle');
        }
        delete bundle['public/index.html'];
        this.emitFile({ type: 'asset', fileName: 'index.html', source: processed.source });
        for (const file of listFiles(publicDirectory)) {
          if (file === 'index.html') continue;
          this.emitFile({ type: 'asset', fileName: file, source: readFileSync(join(publicDirectory, file)) });
        }
      },
    },
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const path = (request.url ?? '').split(/[?#]/, 1)[0];
        if (path !== '/' && path !== '/index.html') {
          next();
          return;
        }
        server
          .transformIndexHtml('/index.html', readFileSync(mainPage, 'utf8'), request.originalUrl)
          .then((html) => {
            response.setHeader('Content-Type', 'text/html; charset=utf-8');
            response.end(html);
          })
          .catch(next);
      });
    },
  };
}

export default defineConfig(({ mode }) => {
  const profile = loadBuildProfile(process.env.NIVRA_PROFILE?.trim() || 'demo');
  const developmentBuild = mode === 'development';
  return {
    root: repositoryRoot,
    base: '/',
    publicDir: 'public',
    plugins: [react(), storedUiLayout(), ezuikitVendorFiles(repositoryRoot, profile.name === 'production' || process.env.NIVRA_EZUIKIT_STATIC === '1'), pdfjsVendorPlugin(repositoryRoot)],
    define: {
      __NIVRA_BUILD_PROFILE__: JSON.stringify(profile),
      __NIVRA_DEVELOPMENT_BUILD__: JSON.stringify(developmentBuild),
      // Test builds of the host embed a UI that exposes a few services to end-to-end probes.
      __NIVRA_TEST_HOOKS__: JSON.stringify(process.env.NIVRA_TEST_HOOKS === '1'),
    },
    server: {
      host: '127.0.0.1',
      port: 1420,
      strictPort: true,
    },
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      sourcemap: true,
      copyPublicDir: false,
      // The host's content-security policy admits no inline script without its hash; the
      // polyfill would be one, and the web view supports module preloading natively.
      modulePreload: { polyfill: false },
      rolldownOptions: {
        input: { index: mainPage },
      },
    },
  };
});
