// @vitest-environment node
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const outDir = mkdtempSync(join(tmpdir(), 'nivra-ui-build-'));

function filesBelow(directory: string, prefix = ''): string[] {
  return readdirSync(directory, { withFileTypes: true })
    .filter((entry) => !entry.name.startsWith('.'))
    .flatMap((entry) => {
      const path = prefix ? `${prefix}/${entry.name}` : entry.name;
      return entry.isDirectory() ? filesBelow(join(directory, entry.name), path) : [path];
    });
}

async function buildUi(profile: string | undefined, target: string) {
  const previous = process.env.NIVRA_PROFILE;
  if (profile === undefined) delete process.env.NIVRA_PROFILE;
  else process.env.NIVRA_PROFILE = profile;
  try {
    await build({
      configFile: join(repositoryRoot, 'vite.config.ts'),
      mode: 'production',
      logLevel: 'silent',
      build: { outDir: target, emptyOutDir: true },
    });
  } finally {
    if (previous === undefined) delete process.env.NIVRA_PROFILE;
    else process.env.NIVRA_PROFILE = previous;
  }
}

beforeAll(() => buildUi('production', outDir), 60_000);
afterAll(() => rmSync(outDir, { recursive: true, force: true }));

const read = (path: string) => readFileSync(join(outDir, path), 'utf8');

describe('the built UI', () => {
  it('holds every public file at the root, the main page processed and the others verbatim', () => {
    const publicFiles = filesBelow(join(repositoryRoot, 'public'));
    const built = filesBelow(outDir);
    expect(built).not.toContain('public/index.html');
    for (const file of publicFiles) {
      expect(built).toContain(file);
      if (file !== 'index.html') {
        expect(readFileSync(join(outDir, file)).equals(readFileSync(join(repositoryRoot, 'public', file))), file).toBe(true);
      }
    }
    // The UI's own scripts carry maps; vendor files are copied verbatim.
    const scripts = built.filter((file) => file.startsWith('assets/') && file.endsWith('.js'));
    expect(scripts.length).toBeGreaterThan(0);
    for (const script of scripts) expect(built).toContain(`${script}.map`);
  });

  it('loads the UI from absolute external files, with no inline script', () => {
    const page = read('index.html');
    const scriptTags = page.match(/<script\b[^>]*>/g) ?? [];
    expect(scriptTags).toHaveLength(1);
    expect(scriptTags[0]).toMatch(/type="module"/);
    const sources = [...page.matchAll(/\b(?:src|href)="([^"]+)"/g)].map((match) => match[1]);
    expect(sources.length).toBeGreaterThan(0);
    for (const source of sources) expect(source).toMatch(/^\/[^/]/);
    expect(page).toContain('<div id="root"><div class="startup-placeholder"');
  });

  it.each(['index.html', 'splashscreen.html'])('keeps %s within the page policy', (file) => {
    const page = read(file);
    const inlineScripts = page.match(/<script\b(?![^>]*\bsrc=)[^>]*>/g) ?? [];
    expect(inlineScripts).toEqual([]);
    const styleTags = page.match(/<style\b[^>]*>/g) ?? [];
    expect(styleTags.length).toBeGreaterThan(0);
    for (const tag of styleTags) expect(tag).toContain('nonce="__NIVRA_CSP_NONCE__"');
    expect(page).not.toMatch(/\sstyle="/);
    expect(page).not.toMatch(/(?:https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}/i);
    expect(page).toMatch(/<html lang="zh-CN">/);
  });
});

describe('the build profile', () => {
  it.each([
    ['a profile that does not exist', 'missing', 'config/profiles/missing.json'],
    ['a name that is not a profile name', '../config', 'NIVRA_PROFILE must name a profile'],
  ])('stops the build for %s', async (_case, profile, message) => {
    const target = mkdtempSync(join(tmpdir(), 'nivra-ui-build-'));
    try {
      await expect(buildUi(profile, target)).rejects.toThrow(message);
    } finally {
      rmSync(target, { recursive: true, force: true });
    }
  });
});
