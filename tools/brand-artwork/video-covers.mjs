// The covers stored with the UI for the brand films that have no cover of their own: the
// industrial park, the PMMA door demonstration, the partner interview and the partnership
// signing. Flat geometric scenes in the brand's palette, lit from one side like the hero.

import { paint } from './draw-brand-artwork.mjs';

export const VIDEO_COVER_WIDTH = 960;
export const VIDEO_COVER_HEIGHT = 540;

const COPPER = [0xc8, 0x9a, 0x67];

function rect(x0, y0, x1, y1) {
  return [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
}

function circle(cx, cy, r, steps = 48) {
  const points = [];
  for (let i = 0; i < steps; i += 1) {
    const a = (i / steps) * Math.PI * 2;
    points.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return points;
}

/** A seated or standing figure: head and a rounded-shouldered body. */
function figure(x, top, scale = 1) {
  return [circle(x, top + 26 * scale, 24 * scale), [[x - 46 * scale, top + 150 * scale], [x - 40 * scale, top + 70 * scale], [x, top + 56 * scale], [x + 40 * scale, top + 70 * scale], [x + 46 * scale, top + 150 * scale]]];
}

function industrialPark() {
  const roofs = [];
  for (let x = 60; x < 900; x += 90) roofs.push([[x, 300], [x + 90, 250], [x + 90, 300]]);
  const windows = [];
  for (let x = 80; x < 900; x += 45) windows.push(rect(x, 330, x + 24, 352));
  return {
    top: [0x5c, 0x6b, 0x76], bottom: [0xd9, 0xc6, 0xa8], light: [760, 120],
    layers: [
      { color: [0x3b, 0x3f, 0x3f], polygons: [rect(0, 420, 960, 540)] },
      { color: [0x7a, 0x7c, 0x78], polygons: [rect(60, 300, 900, 420), ...roofs] },
      { color: [0x55, 0x5a, 0x5c], polygons: [rect(140, 150, 168, 300), rect(230, 180, 254, 300)] },
      { color: [0x2d, 0x33, 0x37], polygons: windows },
      { color: COPPER, polygons: [rect(60, 404, 900, 412), rect(420, 360, 540, 420)] },
      { color: [0x28, 0x2b, 0x2a], polygons: [rect(0, 470, 960, 478)] },
    ],
  };
}

function pmmaDemo() {
  const panels = [];
  const gloss = [];
  for (let i = 0; i < 4; i += 1) {
    const x = 150 + i * 180;
    panels.push(rect(x, 70, x + 150, 470));
    gloss.push([[x + 20, 70], [x + 60, 70], [x + 10, 470], [x - 30 + 30, 470]]);
  }
  return {
    top: [0x2a, 0x24, 0x20], bottom: [0x17, 0x14, 0x12], light: [300, 140],
    layers: [
      { color: [0x12, 0x10, 0x0e], polygons: [rect(0, 480, 960, 540)] },
      { color: [0xe9, 0xe2, 0xd6], polygons: panels },
      { color: [0xff, 0xfb, 0xf4], polygons: gloss },
      { color: COPPER, polygons: [0, 1, 2, 3].map((i) => rect(280 + i * 180, 240, 286 + i * 180, 320)) },
    ],
  };
}

function partnerInterview() {
  return {
    top: [0x40, 0x36, 0x2d], bottom: [0x22, 0x1d, 0x19], light: [480, 100],
    layers: [
      { color: [0x1b, 0x17, 0x14], polygons: [rect(0, 430, 960, 540)] },
      { color: [0x7c, 0x58, 0x38], polygons: [rect(560, 60, 900, 430)] },
      { color: [0x4a, 0x34, 0x22], polygons: [0, 1, 2, 3, 4, 5, 6, 7].map((i) => rect(580 + i * 40, 60, 586 + i * 40, 430)) },
      { color: [0x6d, 0x5f, 0x52], polygons: [rect(250, 330, 380, 350), rect(590, 330, 720, 350)] },
      { color: [0xe0, 0xd6, 0xc6], polygons: [...figure(315, 190), ...figure(655, 190)] },
      { color: [0x3a, 0x32, 0x2a], polygons: [rect(455, 360, 505, 440), rect(430, 352, 530, 362)] },
      { color: COPPER, polygons: [circle(480, 330, 12)] },
    ],
  };
}

function partnershipSigning() {
  return {
    top: [0x4a, 0x2f, 0x22], bottom: [0x24, 0x19, 0x14], light: [480, 60],
    layers: [
      { color: [0x1c, 0x15, 0x11], polygons: [rect(0, 440, 960, 540)] },
      { color: COPPER, polygons: [rect(180, 60, 780, 150)] },
      { color: [0xf4, 0xef, 0xe7], polygons: [rect(220, 96, 740, 112)] },
      { color: [0xd4, 0xc8, 0xb4], polygons: [...figure(330, 210, 1.1), ...figure(630, 210, 1.1)] },
      { color: [0x2b, 0x25, 0x20], polygons: [rect(160, 360, 800, 450)] },
      { color: [0xe9, 0xe2, 0xd6], polygons: [rect(160, 352, 800, 364), rect(300, 340, 380, 352), rect(580, 340, 660, 352)] },
      { color: COPPER, polygons: [[[470, 330], [490, 330], [484, 352], [476, 352]]] },
    ],
  };
}

function render(scene) {
  const W = VIDEO_COVER_WIDTH;
  const H = VIDEO_COVER_HEIGHT;
  const layers = paint(W, H, scene.layers);
  const rgba = new Uint8Array(W * H * 4);
  for (let y = 0; y < H; y += 1) {
    const t = y / H;
    const wall = scene.top.map((c, i) => c + (scene.bottom[i] - c) * t);
    for (let x = 0; x < W; x += 1) {
      const o = (y * W + x) * 4;
      const alpha = layers[o + 3] / 255;
      const distance = Math.hypot((x - scene.light[0]) / 700, (y - scene.light[1]) / 520);
      const light = 0.55 + 0.6 * Math.max(0, 1 - distance) ** 1.5;
      for (let c = 0; c < 3; c += 1) {
        rgba[o + c] = Math.max(0, Math.min(255, Math.round((layers[o + c] * alpha + wall[c] * (1 - alpha)) * light)));
      }
      rgba[o + 3] = 255;
    }
  }
  return rgba;
}

/** The four covers, as artwork entries of the brand-artwork script. */
export function videoCoverArtwork() {
  return [
    ['industrial-park', industrialPark],
    ['pmma-demo', pmmaDemo],
    ['partner-interview', partnerInterview],
    ['partnership-signing', partnershipSigning],
  ].map(([name, scene]) => ({
    path: `public/assets/video/${name}.jpg`,
    width: VIDEO_COVER_WIDTH,
    height: VIDEO_COVER_HEIGHT,
    rgba: render(scene()),
    format: 'jpeg',
  }));
}
