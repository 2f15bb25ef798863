// Draws the NIVRA brand artwork: the 408 × 96 wordmark shown on the splash page and in the
// brand mark, the square application icon used for the windows, and the home page's hero
// picture (an interior in the brand's materials: slatted wall, lacquered door, low cabinet).
//
// Everything is geometry: the letters are built from straight stems, slanted strokes and one
// arc, filled with an anti-aliasing scanline rasteriser and written as 8-bit RGBA PNG files.
// No font and no outside artwork is involved, so the output depends on nothing but this file.
//
//   node tools/brand-artwork/draw-brand-artwork.mjs            writes the files under public/
//   node tools/brand-artwork/draw-brand-artwork.mjs --check    fails when a committed file differs

import { deflateSync, inflateSync, crc32 } from 'node:zlib';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encodeJpeg } from './jpeg.mjs';
import { videoCoverArtwork } from './video-covers.mjs';

const CREAM = [0xf4, 0xef, 0xe7];
const COPPER = [0xc8, 0x9a, 0x67];
const STAGE = [0x17, 0x15, 0x12];

/** Vertical sub-samples per pixel row; horizontal coverage is computed exactly. */
const SUBSAMPLES = 16;

// ---------------------------------------------------------------------------------------------
// Rasterising

/**
 * Coverage (0..1 per pixel) of a set of closed polygons under the non-zero winding rule.
 * @param {number} width
 * @param {number} height
 * @param {Array<Array<[number, number]>>} polygons
 */
export function rasterize(width, height, polygons) {
  const coverage = new Float64Array(width * height);
  const edges = [];
  for (const polygon of polygons) {
    for (let i = 0; i < polygon.length; i += 1) {
      const [x0, y0] = polygon[i];
      const [x1, y1] = polygon[(i + 1) % polygon.length];
      if (y0 === y1) continue;
      edges.push(y0 < y1 ? { yTop: y0, yBottom: y1, xTop: x0, slope: (x1 - x0) / (y1 - y0), dir: 1 }
        : { yTop: y1, yBottom: y0, xTop: x1, slope: (x0 - x1) / (y0 - y1), dir: -1 });
    }
  }
  const weight = 1 / SUBSAMPLES;
  for (let row = 0; row < height; row += 1) {
    const base = row * width;
    for (let k = 0; k < SUBSAMPLES; k += 1) {
      const y = row + (k + 0.5) / SUBSAMPLES;
      const crossings = [];
      for (const edge of edges) {
        if (y >= edge.yTop && y < edge.yBottom) {
          crossings.push({ x: edge.xTop + (y - edge.yTop) * edge.slope, dir: edge.dir });
        }
      }
      crossings.sort((a, b) => a.x - b.x);
      let winding = 0;
      let spanStart = 0;
      for (const crossing of crossings) {
        const before = winding;
        winding += crossing.dir;
        if (before === 0 && winding !== 0) spanStart = crossing.x;
        else if (before !== 0 && winding === 0) addSpan(coverage, base, width, spanStart, crossing.x, weight);
      }
    }
  }
  for (let i = 0; i < coverage.length; i += 1) coverage[i] = Math.min(1, coverage[i]);
  return coverage;
}

function addSpan(coverage, base, width, from, to, weight) {
  const a = Math.max(0, from);
  const b = Math.min(width, to);
  if (b <= a) return;
  const first = Math.floor(a);
  const last = Math.floor(b);
  if (first === last) {
    coverage[base + first] += (b - a) * weight;
    return;
  }
  coverage[base + first] += (first + 1 - a) * weight;
  for (let x = first + 1; x < last; x += 1) coverage[base + x] += weight;
  if (last < width) coverage[base + last] += (b - last) * weight;
}

/**
 * Paints layers (bottom first) over a transparent canvas and returns non-premultiplied RGBA bytes.
 * @param {number} width
 * @param {number} height
 * @param {Array<{ color: number[], polygons: Array<Array<[number, number]>> }>} layers
 */
export function paint(width, height, layers) {
  const premultiplied = new Float64Array(width * height * 4);
  for (const layer of layers) {
    const coverage = rasterize(width, height, layer.polygons);
    const [r, g, b] = layer.color.map((channel) => channel / 255);
    for (let i = 0; i < coverage.length; i += 1) {
      const alpha = coverage[i];
      if (alpha === 0) continue;
      const o = i * 4;
      const keep = 1 - alpha;
      premultiplied[o] = r * alpha + premultiplied[o] * keep;
      premultiplied[o + 1] = g * alpha + premultiplied[o + 1] * keep;
      premultiplied[o + 2] = b * alpha + premultiplied[o + 2] * keep;
      premultiplied[o + 3] = alpha + premultiplied[o + 3] * keep;
    }
  }
  const rgba = new Uint8Array(width * height * 4);
  for (let o = 0; o < rgba.length; o += 4) {
    const alpha = premultiplied[o + 3];
    const byteAlpha = Math.round(alpha * 255);
    if (byteAlpha === 0) continue;
    rgba[o] = Math.round((premultiplied[o] / alpha) * 255);
    rgba[o + 1] = Math.round((premultiplied[o + 1] / alpha) * 255);
    rgba[o + 2] = Math.round((premultiplied[o + 2] / alpha) * 255);
    rgba[o + 3] = byteAlpha;
  }
  return rgba;
}

// ---------------------------------------------------------------------------------------------
// Letter geometry. All shapes run clockwise on screen (y grows downwards), so overlapping
// shapes unite under the non-zero rule; holes run the other way.

function rect(x0, y0, x1, y1) {
  return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
}

/**
 * Horizontal width of a stroke of the given thickness whose left edge moves by `shift` over
 * `rise`, where the width itself shortens the shift (`shift = run - width`).
 */
function slantedWidth(thickness, run, rise) {
  let width = thickness;
  for (let i = 0; i < 40; i += 1) {
    const shift = run - width;
    width = (thickness * Math.hypot(shift, rise)) / rise;
  }
  return width;
}

/** A stroke with flat top and bottom: top edge [topLeft, topLeft + w], bottom [bottomLeft, bottomLeft + w]. */
function slantedStroke(topLeft, bottomLeft, width, top, bottom) {
  return [[topLeft, top], [topLeft + width, top], [bottomLeft + width, bottom], [bottomLeft, bottom]];
}

function letterN(x0, x1, top, bottom, stroke) {
  const w = slantedWidth(stroke, x1 - x0, bottom - top);
  return [
    rect(x0, top, x0 + stroke, bottom),
    rect(x1 - stroke, top, x1, bottom),
    slantedStroke(x0, x1 - w, w, top, bottom),
  ];
}

function letterI(x0, top, bottom, stroke) {
  return [rect(x0, top, x0 + stroke, bottom)];
}

function letterV(x0, x1, top, bottom, stroke) {
  const middle = (x0 + x1) / 2;
  const w = slantedWidth(stroke, middle + stroke / 2 - x0, bottom - top);
  return [
    slantedStroke(x0, middle - w / 2, w, top, bottom),
    slantedStroke(x1 - w, middle - w / 2, w, top, bottom),
  ];
}

function letterA(x0, x1, top, bottom, stroke) {
  const middle = (x0 + x1) / 2;
  const w = slantedWidth(stroke, middle + stroke / 2 - x0, bottom - top);
  return {
    strokes: [
      slantedStroke(middle - w / 2, x0, w, top, bottom),
      slantedStroke(middle - w / 2, x1 - w, w, top, bottom),
    ],
    // Where the centre lines of the two strokes are at height y.
    centreAt(y) {
      const t = (y - top) / (bottom - top);
      const left = middle + (x0 + w / 2 - middle) * t;
      return [left, 2 * middle - left];
    },
  };
}

function arc(cx, cy, radius, fromAngle, toAngle, steps) {
  const points = [];
  for (let i = 0; i <= steps; i += 1) {
    const angle = fromAngle + ((toAngle - fromAngle) * i) / steps;
    points.push([cx + radius * Math.cos(angle), cy + radius * Math.sin(angle)]);
  }
  return points;
}

function letterR(x0, x1, top, bottom, stroke) {
  const bowlHeight = Math.round((bottom - top) * 0.54);
  const radius = bowlHeight / 2;
  const bowlEnd = x1 - radius - 2;
  const cy = top + radius;
  const outer = [[x0, top], [bowlEnd, top], ...arc(bowlEnd, cy, radius, -Math.PI / 2, Math.PI / 2, 48), [x0, top + bowlHeight]];
  const inner = [[x0 + stroke / 2, top + stroke], [bowlEnd, top + stroke],
    ...arc(bowlEnd, cy, radius - stroke, -Math.PI / 2, Math.PI / 2, 48), [x0 + stroke / 2, top + bowlHeight - stroke]].reverse();
  const legTop = top + bowlHeight - stroke;
  const legStart = bowlEnd - stroke * 0.6;
  const w = slantedWidth(stroke, x1 - legStart, bottom - legTop);
  return [
    rect(x0, top, x0 + stroke, bottom),
    outer,
    inner,
    slantedStroke(legStart, x1 - w, w, legTop, bottom),
  ];
}

// ---------------------------------------------------------------------------------------------
// Artwork

export const WORDMARK_WIDTH = 408;
export const WORDMARK_HEIGHT = 96;

/** The wordmark "NIVRA": cream letters, the bar of the A in copper, transparent ground. */
export function drawWordmark() {
  const top = 20;
  const bottom = 76;
  const stroke = 7;
  const widths = { N: 50, I: stroke, V: 56, R: 44, A: 58 };
  const margin = 22;
  const total = Object.values(widths).reduce((sum, width) => sum + width, 0);
  const gap = (WORDMARK_WIDTH - 2 * margin - total) / 4;
  let x = margin;
  const place = (letter) => {
    const start = x;
    x += widths[letter] + gap;
    return [start, start + widths[letter]];
  };
  const [nx0, nx1] = place('N');
  const [ix0] = place('I');
  const [vx0, vx1] = place('V');
  const [rx0, rx1] = place('R');
  const [ax0, ax1] = place('A');
  const a = letterA(ax0, ax1, top, bottom, stroke);
  const barTop = top + (bottom - top) * 0.62;
  const [barLeft, barRight] = a.centreAt(barTop);
  const letters = [
    ...letterN(nx0, nx1, top, bottom, stroke),
    ...letterI(ix0, top, bottom, stroke),
    ...letterV(vx0, vx1, top, bottom, stroke),
    ...letterR(rx0, rx1, top, bottom, stroke),
    ...a.strokes,
  ];
  return paint(WORDMARK_WIDTH, WORDMARK_HEIGHT, [
    { color: COPPER, polygons: [rect(barLeft, barTop, barRight, barTop + 3)] },
    { color: CREAM, polygons: letters },
  ]);
}

function roundedRect(x0, y0, x1, y1, radius) {
  const steps = 24;
  return [
    ...arc(x1 - radius, y0 + radius, radius, -Math.PI / 2, 0, steps),
    ...arc(x1 - radius, y1 - radius, radius, 0, Math.PI / 2, steps),
    ...arc(x0 + radius, y1 - radius, radius, Math.PI / 2, Math.PI, steps),
    ...arc(x0 + radius, y0 + radius, radius, Math.PI, (3 * Math.PI) / 2, steps),
  ];
}

/** The square application icon: an N on the dark stage with a copper bar beneath it. */
export function drawAppIcon(size) {
  const unit = size / 128;
  const scale = (polygon) => polygon.map(([px, py]) => [px * unit, py * unit]);
  const monogram = letterN(38, 90, 30, 86, 9);
  return paint(size, size, [
    { color: STAGE, polygons: [scale(roundedRect(6, 6, 122, 122, 26))] },
    { color: CREAM, polygons: monogram.map(scale) },
    { color: COPPER, polygons: [scale(rect(38, 96, 90, 99))] },
  ]);
}

export const HERO_WIDTH = 1600;
export const HERO_HEIGHT = 900;

function mix(a, b, t) {
  return a.map((channel, index) => channel + (b[index] - channel) * t);
}

/**
 * The home page's hero: a warm interior, dark towards the left where the page lays its text.
 * Opaque RGBA.
 */
export function drawHero() {
  const W = HERO_WIDTH;
  const H = HERO_HEIGHT;
  const floorTop = 712;
  const slats = [];
  for (let x = 900; x < 1540; x += 24) slats.push(rect(x, 70, x + 17, floorTop));
  const grooves = [];
  for (let x = 904; x < 1540; x += 24) grooves.push(rect(x + 17, 70, x + 24, floorTop));
  const planks = [];
  for (let y = floorTop + 26; y < H; y += 34) planks.push(rect(0, y, W, y + 2));
  const cabinetDoors = [];
  for (let x = 1000; x < 1440; x += 110) cabinetDoors.push(rect(x + 106, 548, x + 110, 676));

  const layers = paint(W, H, [
    { color: [0x24, 0x1f, 0x1a], polygons: [rect(0, floorTop, W, H)] },
    { color: [0x1b, 0x17, 0x13], polygons: planks },
    { color: [0x7c, 0x58, 0x38], polygons: slats },
    { color: [0x4a, 0x34, 0x22], polygons: grooves },
    // door with its frame and copper handle
    { color: [0x2b, 0x25, 0x20], polygons: [rect(548, 168, 792, floorTop)] },
    { color: [0xc9, 0xb8, 0x9e], polygons: [rect(562, 182, 778, floorTop)] },
    { color: [0xb5, 0xa3, 0x88], polygons: [rect(582, 204, 758, 420), rect(582, 444, 758, 690)] },
    { color: COPPER, polygons: [rect(744, 430, 750, 520)] },
    // shadow and low cabinet with legs
    { color: [0x14, 0x11, 0x0e], polygons: [[[980, 700], [1470, 700], [1500, 724], [950, 724]]] },
    { color: [0x3a, 0x30, 0x27], polygons: [rect(1010, 676, 1018, 708), rect(1432, 676, 1440, 708)] },
    { color: [0xe0, 0xd6, 0xc6], polygons: [rect(996, 540, 1454, 678)] },
    { color: [0xc4, 0xb8, 0xa6], polygons: cabinetDoors },
    { color: [0xd4, 0xc8, 0xb4], polygons: [rect(996, 532, 1454, 542)] },
    // vase and books on the cabinet
    { color: [0x8f, 0x5a, 0x34], polygons: [[[1090, 532], [1100, 470], [1112, 452], [1124, 470], [1134, 532]]] },
    { color: [0x3c, 0x46, 0x3f], polygons: [rect(1300, 494, 1318, 532), rect(1320, 500, 1336, 532)] },
    { color: [0x9a, 0x86, 0x6b], polygons: [rect(1338, 510, 1390, 532)] },
    // pendant lamp
    { color: [0x3a, 0x32, 0x2a], polygons: [rect(1279, 0, 1281, 300)] },
    { color: COPPER, polygons: [[[1248, 330], [1268, 298], [1292, 298], [1312, 330]]] },
  ]);

  const rgba = new Uint8Array(W * H * 4);
  const wallTop = [0x3a, 0x31, 0x29];
  const wallBottom = [0x2a, 0x23, 0x1d];
  for (let y = 0; y < H; y += 1) {
    const wall = mix(wallTop, wallBottom, y / H);
    for (let x = 0; x < W; x += 1) {
      const o = (y * W + x) * 4;
      const alpha = layers[o + 3] / 255;
      // Warm light from the lamp, falling off towards the left edge.
      const distance = Math.hypot((x - 1280) / 900, (y - 330) / 620);
      const light = 0.42 + 0.9 * Math.max(0, 1 - distance) ** 1.6;
      for (let c = 0; c < 3; c += 1) {
        const value = (layers[o + c] * alpha + wall[c] * (1 - alpha)) * light;
        rgba[o + c] = Math.max(0, Math.min(255, Math.round(value)));
      }
      rgba[o + 3] = 255;
    }
  }
  return rgba;
}

// ---------------------------------------------------------------------------------------------
// PNG output

function chunk(type, data) {
  const typeAndData = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const checksum = Buffer.alloc(4);
  checksum.writeUInt32BE(crc32(typeAndData));
  return Buffer.concat([length, typeAndData, checksum]);
}

/** Encodes 8-bit RGBA pixels as a PNG file (no filtering, maximum compression). */
export function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // colour type: RGBA
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y += 1) {
    raw[y * (stride + 1)] = 0;
    Buffer.from(rgba.buffer, rgba.byteOffset + y * stride, stride).copy(raw, y * (stride + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * Reads back a PNG in the form `encodePng` writes (8-bit RGBA, not interlaced, unfiltered rows).
 * Comparing pixels rather than bytes keeps the check independent of the zlib build.
 */
export function decodePng(png) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (png.length < 8 || !png.subarray(0, 8).equals(signature)) throw new Error('not a PNG file');
  let header = null;
  const data = [];
  for (let offset = 8; offset + 8 <= png.length;) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') header = body;
    else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') break;
    offset += 12 + length;
  }
  if (!header) throw new Error('PNG file without header');
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  const [bitDepth, colourType, , , interlace] = header.subarray(8, 13);
  if (bitDepth !== 8 || colourType !== 6 || interlace !== 0) throw new Error('not an 8-bit RGBA PNG file');
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 4;
  if (raw.length !== (stride + 1) * height) throw new Error('PNG pixel data has the wrong length');
  const rgba = new Uint8Array(stride * height);
  for (let y = 0; y < height; y += 1) {
    if (raw[y * (stride + 1)] !== 0) throw new Error('filtered PNG rows are not supported');
    rgba.set(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)), y * stride);
  }
  return { width, height, rgba };
}

/** The files this script owns, relative to the repository root, with their pixels. */
export function brandArtwork() {
  return [
    { path: 'public/assets/brand/nivra-logo.png', width: WORDMARK_WIDTH, height: WORDMARK_HEIGHT, rgba: drawWordmark() },
    { path: 'public/icons/128x128.png', width: 128, height: 128, rgba: drawAppIcon(128) },
    { path: 'public/icons/128x128@2x.png', width: 256, height: 256, rgba: drawAppIcon(256) },
    { path: 'public/assets/brand/nivra-hero.jpg', width: HERO_WIDTH, height: HERO_HEIGHT, rgba: drawHero(), format: 'jpeg' },
    ...videoCoverArtwork(),
  ];
}

/** The file bytes of an artwork in its format. */
export function encodeArtwork(artwork) {
  return artwork.format === 'jpeg' ? encodeJpeg(artwork.width, artwork.height, artwork.rgba) : encodePng(artwork.width, artwork.height, artwork.rgba);
}

/** Whether a committed file holds exactly the drawn pixels (a JPEG file: the encoder's exact bytes). */
export function matchesDrawing(file, artwork) {
  if (artwork.format === 'jpeg') return Buffer.from(file).equals(encodeArtwork(artwork));
  try {
    const { width, height, rgba } = decodePng(file);
    return width === artwork.width && height === artwork.height && Buffer.from(rgba).equals(Buffer.from(artwork.rgba));
  } catch {
    return false;
  }
}

function main() {
  const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
  const check = process.argv.includes('--check');
  let stale = 0;
  for (const artwork of brandArtwork()) {
    const target = join(repositoryRoot, artwork.path);
    if (check) {
      let current = null;
      try {
        current = readFileSync(target);
      } catch {
        // a missing file is reported as stale below
      }
      if (!current || !matchesDrawing(current, artwork)) {
        stale += 1;
        console.error(`${relative(repositoryRoot, target)} differs from the drawing; run the script to redraw it`);
      }
    } else {
      const bytes = encodeArtwork(artwork);
      mkdirSync(dirname(target), { recursive: true });
      writeFileSync(target, bytes);
      console.log(`${artwork.path} (${bytes.length} bytes)`);
    }
  }
  if (stale > 0) process.exitCode = 1;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
