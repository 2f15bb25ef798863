// @vitest-environment node
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { brandArtwork, decodePng, encodePng, matchesDrawing } from './draw-brand-artwork.mjs';

const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const artwork = brandArtwork();

describe('brand artwork', () => {
  it.each(artwork.map((item) => [item.path, item]))('%s is the current drawing', (path, item) => {
    const file = readFileSync(join(repositoryRoot, path));
    expect(matchesDrawing(file, item)).toBe(true);
  });

  it('notices a committed file that no longer matches the drawing', () => {
    const logo = artwork[0];
    const changed = Uint8Array.from(logo.rgba);
    changed[changed.length / 2] ^= 1;
    expect(matchesDrawing(encodePng(logo.width, logo.height, changed), logo)).toBe(false);
    expect(matchesDrawing(Buffer.from('not a png'), logo)).toBe(false);
  });

  it('draws the wordmark as 408 × 96 RGBA: cream letters and a copper accent on a transparent ground', () => {
    const { width, height, rgba } = decodePng(readFileSync(join(repositoryRoot, 'public/assets/brand/nivra-logo.png')));
    expect([width, height]).toEqual([408, 96]);
    const pixel = (x, y) => Array.from(rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));
    for (const [x, y] of [[0, 0], [407, 0], [0, 95], [407, 95], [204, 4]]) expect(pixel(x, y)[3]).toBe(0);
    const opaque = new Set();
    for (let i = 0; i < rgba.length; i += 4) {
      if (rgba[i + 3] === 255) opaque.add(`${rgba[i]},${rgba[i + 1]},${rgba[i + 2]}`);
    }
    expect(opaque).toContain('244,239,231');
    expect(opaque).toContain('200,154,103');
  });

  it('draws square icons with an opaque centre and transparent corners', () => {
    for (const [path, size] of [['public/icons/128x128.png', 128], ['public/icons/128x128@2x.png', 256]]) {
      const { width, height, rgba } = decodePng(readFileSync(join(repositoryRoot, path)));
      expect([width, height]).toEqual([size, size]);
      expect(rgba[3]).toBe(0);
      expect(rgba[((size / 2) * size + 8 * (size / 128)) * 4 + 3]).toBe(255);
    }
  });
});
