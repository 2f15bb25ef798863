// Geometric compositions drawn as SVG and rasterised by sharp: interiors,
// material swatches, product shots, document pages, posters and logos.
// Every drawing takes its own random stream, so a picture depends only on the
// seed and its key.

// One family name each: a list of fallbacks makes every text element much slower to lay out.
const SANS = 'Noto Sans CJK SC';
const SERIF = 'Noto Serif CJK SC';

export const PALETTES = {
  oak: { wall: '#efe6d8', wall2: '#e0cfb6', floor: '#9b7653', accent: '#c8964f', accent2: '#4f6b63', ink: '#2c241c', light: '#fbf7f1' },
  walnut: { wall: '#e8dfd3', wall2: '#cbb9a3', floor: '#5e4334', accent: '#8c5a3c', accent2: '#c9a96e', ink: '#231a14', light: '#f7f1ea' },
  cream: { wall: '#f6efe4', wall2: '#ead9c2', floor: '#c8ad8d', accent: '#e3b98f', accent2: '#9aa58f', ink: '#3a2f25', light: '#fffaf3' },
  slate: { wall: '#e3e6e8', wall2: '#c3cad0', floor: '#6b7378', accent: '#34495e', accent2: '#d6a74f', ink: '#1d2730', light: '#f5f7f8' },
  sage: { wall: '#e7ece4', wall2: '#cdd8c8', floor: '#8a8069', accent: '#6f8a6a', accent2: '#d9b38c', ink: '#25301f', light: '#f6f8f4' },
  ink: { wall: '#d9d4cc', wall2: '#b3aba0', floor: '#3b3530', accent: '#1f1b18', accent2: '#b8893d', ink: '#151210', light: '#efebe5' },
  rose: { wall: '#f3e6e2', wall2: '#e2c7bf', floor: '#a4877a', accent: '#c98b83', accent2: '#5f7c8a', ink: '#3a2624', light: '#fcf6f4' },
  ocean: { wall: '#e3ecef', wall2: '#bfd2d8', floor: '#7f8d8f', accent: '#2f6f7e', accent2: '#e0b66b', ink: '#17303a', light: '#f4f9fa' },
  terracotta: { wall: '#f1e3d6', wall2: '#dfbfa4', floor: '#8e5b43', accent: '#c0673f', accent2: '#4d6a5a', ink: '#33211a', light: '#fbf4ee' },
  graphite: { wall: '#dcdcdc', wall2: '#a9a9a9', floor: '#4b4b4b', accent: '#2e2e2e', accent2: '#c7a26a', ink: '#121212', light: '#f2f2f2' },
  linen: { wall: '#f3efe7', wall2: '#dfd6c6', floor: '#b59f82', accent: '#a88b67', accent2: '#7a8c9a', ink: '#3b3329', light: '#fdfbf7' },
  forest: { wall: '#e4e8e0', wall2: '#bfc9b8', floor: '#5c5a46', accent: '#3d5a40', accent2: '#c99a5b', ink: '#1c2a1d', light: '#f3f6f1' },
};
export const PALETTE_NAMES = Object.keys(PALETTES);

export function esc(value) {
  return String(value).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c]);
}

const r1 = (n) => Math.round(n * 10) / 10;

/** Width of a text in ems: ideographs and full-width signs count 1, the rest about half. */
export function textUnits(text) {
  let units = 0;
  for (const ch of text) {
    const code = ch.codePointAt(0);
    units += code >= 0x2e80 || (code >= 0xff00 && code <= 0xffef) ? 1 : 0.56;
  }
  return units;
}

const CLOSING = '，。、；：！？）」』”’》,.;:!?)';

/** Breaks a text into lines of at most `maxUnits` ems, never splitting a Latin word. */
export function wrapText(text, maxUnits) {
  const lines = [];
  let line = '';
  let units = 0;
  const tokens = text.match(/[A-Za-z0-9.,%+\-/:()·×≤≥~]+|\s+|./gsu) ?? [];
  for (const token of tokens) {
    if (/^\s+$/.test(token) && line === '') continue;
    const w = textUnits(token);
    // Closing punctuation never starts a line.
    if (units + w > maxUnits && line !== '' && !CLOSING.includes(token)) {
      lines.push(line.trimEnd());
      line = /^\s+$/.test(token) ? '' : token;
      units = /^\s+$/.test(token) ? 0 : w;
    } else {
      line += token;
      units += w;
    }
  }
  if (line.trim() !== '') lines.push(line.trimEnd());
  return lines;
}

function clipText(text, maxUnits) {
  if (textUnits(text) <= maxUnits) return text;
  let out = '';
  for (const ch of text) {
    if (textUnits(out + ch + '…') > maxUnits) break;
    out += ch;
  }
  return `${out}…`;
}

function txt(x, y, size, content, { fill = '#222', weight = 400, anchor = 'start', family = SANS, opacity = 1, spacing = 0 } = {}) {
  const extra = [
    opacity !== 1 ? ` fill-opacity="${opacity}"` : '',
    spacing ? ` letter-spacing="${r1(spacing)}"` : '',
  ].join('');
  return `<text x="${r1(x)}" y="${r1(y)}" font-family="${family}" font-size="${r1(size)}" font-weight="${weight}" fill="${fill}" text-anchor="${anchor}"${extra}>${esc(content)}</text>`;
}

function wrapSvg(width, height, designW, designH, body, background = null) {
  const bg = background ? `<rect width="${designW}" height="${designH}" fill="${background}"/>` : '';
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${designW} ${designH}" preserveAspectRatio="none">${bg}${body}</svg>`;
}

let gradientCounter = 0;
function gradientId(prefix) {
  gradientCounter = (gradientCounter + 1) % 1e9;
  return `${prefix}${gradientCounter}`;
}

function linear(id, stops, vertical = true) {
  const coords = vertical ? 'x1="0" y1="0" x2="0" y2="1"' : 'x1="0" y1="0" x2="1" y2="0"';
  const s = stops.map(([offset, color, opacity = 1]) => `<stop offset="${offset}" stop-color="${color}" stop-opacity="${opacity}"/>`).join('');
  return `<linearGradient id="${id}" ${coords}>${s}</linearGradient>`;
}

// ---------------------------------------------------------------- interiors

function furniture(kind, x, floorY, scale, p, rng) {
  const s = scale;
  switch (kind) {
    case 'sofa': {
      const w = 520 * s;
      const h = 190 * s;
      return [
        `<rect x="${r1(x)}" y="${r1(floorY - h)}" width="${r1(w)}" height="${r1(h * 0.55)}" rx="${r1(24 * s)}" fill="${p.accent}"/>`,
        `<rect x="${r1(x + 18 * s)}" y="${r1(floorY - h * 0.62)}" width="${r1(w - 36 * s)}" height="${r1(h * 0.42)}" rx="${r1(16 * s)}" fill="${p.accent}" opacity="0.85"/>`,
        `<rect x="${r1(x - 14 * s)}" y="${r1(floorY - h * 0.75)}" width="${r1(60 * s)}" height="${r1(h * 0.7)}" rx="${r1(20 * s)}" fill="${p.accent}"/>`,
        `<rect x="${r1(x + w - 46 * s)}" y="${r1(floorY - h * 0.75)}" width="${r1(60 * s)}" height="${r1(h * 0.7)}" rx="${r1(20 * s)}" fill="${p.accent}"/>`,
        `<rect x="${r1(x + 40 * s)}" y="${r1(floorY - 10 * s)}" width="${r1(12 * s)}" height="${r1(10 * s)}" fill="${p.ink}"/>`,
        `<rect x="${r1(x + w - 52 * s)}" y="${r1(floorY - 10 * s)}" width="${r1(12 * s)}" height="${r1(10 * s)}" fill="${p.ink}"/>`,
        `<rect x="${r1(x + 70 * s)}" y="${r1(floorY - h * 0.95)}" width="${r1(90 * s)}" height="${r1(70 * s)}" rx="${r1(14 * s)}" fill="${p.accent2}"/>`,
      ].join('');
    }
    case 'cabinet': {
      const w = 420 * s;
      const h = 560 * s;
      const doors = rng.int(2, 4);
      const parts = [`<rect x="${r1(x)}" y="${r1(floorY - h)}" width="${r1(w)}" height="${r1(h)}" fill="${p.light}" stroke="${p.ink}" stroke-opacity="0.35" stroke-width="${r1(3 * s)}"/>`];
      for (let i = 1; i < doors; i += 1) {
        const dx = x + (w * i) / doors;
        parts.push(`<line x1="${r1(dx)}" y1="${r1(floorY - h)}" x2="${r1(dx)}" y2="${r1(floorY)}" stroke="${p.ink}" stroke-opacity="0.3" stroke-width="${r1(2 * s)}"/>`);
      }
      for (let i = 0; i < doors; i += 1) {
        const hx = x + (w * (i + 0.5)) / doors + (i % 2 === 0 ? 1 : -1) * (w / doors) * 0.36;
        parts.push(`<rect x="${r1(hx - 3 * s)}" y="${r1(floorY - h * 0.56)}" width="${r1(6 * s)}" height="${r1(70 * s)}" rx="${r1(3 * s)}" fill="${p.accent2}"/>`);
      }
      return parts.join('');
    }
    case 'table': {
      const w = 360 * s;
      return [
        `<rect x="${r1(x)}" y="${r1(floorY - 170 * s)}" width="${r1(w)}" height="${r1(18 * s)}" rx="${r1(6 * s)}" fill="${p.accent2}"/>`,
        `<rect x="${r1(x + 24 * s)}" y="${r1(floorY - 152 * s)}" width="${r1(12 * s)}" height="${r1(152 * s)}" fill="${p.ink}" opacity="0.8"/>`,
        `<rect x="${r1(x + w - 36 * s)}" y="${r1(floorY - 152 * s)}" width="${r1(12 * s)}" height="${r1(152 * s)}" fill="${p.ink}" opacity="0.8"/>`,
        `<circle cx="${r1(x + w * 0.5)}" cy="${r1(floorY - 196 * s)}" r="${r1(26 * s)}" fill="${p.accent}" opacity="0.9"/>`,
      ].join('');
    }
    case 'bed': {
      const w = 560 * s;
      return [
        `<rect x="${r1(x)}" y="${r1(floorY - 300 * s)}" width="${r1(w)}" height="${r1(180 * s)}" rx="${r1(18 * s)}" fill="${p.accent2}"/>`,
        `<rect x="${r1(x)}" y="${r1(floorY - 140 * s)}" width="${r1(w)}" height="${r1(110 * s)}" rx="${r1(12 * s)}" fill="${p.light}"/>`,
        `<rect x="${r1(x + w * 0.3)}" y="${r1(floorY - 150 * s)}" width="${r1(w * 0.7)}" height="${r1(90 * s)}" rx="${r1(10 * s)}" fill="${p.accent}" opacity="0.85"/>`,
        `<rect x="${r1(x)}" y="${r1(floorY - 34 * s)}" width="${r1(w)}" height="${r1(34 * s)}" fill="${p.ink}" opacity="0.75"/>`,
      ].join('');
    }
    case 'lamp': {
      return [
        `<line x1="${r1(x)}" y1="${r1(floorY)}" x2="${r1(x)}" y2="${r1(floorY - 420 * s)}" stroke="${p.ink}" stroke-width="${r1(6 * s)}"/>`,
        `<polygon points="${r1(x - 70 * s)},${r1(floorY - 400 * s)} ${r1(x + 70 * s)},${r1(floorY - 400 * s)} ${r1(x + 40 * s)},${r1(floorY - 500 * s)} ${r1(x - 40 * s)},${r1(floorY - 500 * s)}" fill="${p.accent2}"/>`,
        `<ellipse cx="${r1(x)}" cy="${r1(floorY)}" rx="${r1(50 * s)}" ry="${r1(10 * s)}" fill="${p.ink}" opacity="0.5"/>`,
      ].join('');
    }
    case 'plant': {
      return [
        `<rect x="${r1(x - 45 * s)}" y="${r1(floorY - 110 * s)}" width="${r1(90 * s)}" height="${r1(110 * s)}" rx="${r1(10 * s)}" fill="${p.light}" stroke="${p.ink}" stroke-opacity="0.3"/>`,
        `<ellipse cx="${r1(x)}" cy="${r1(floorY - 220 * s)}" rx="${r1(90 * s)}" ry="${r1(120 * s)}" fill="${p.accent2}" opacity="0.9"/>`,
        `<ellipse cx="${r1(x - 50 * s)}" cy="${r1(floorY - 170 * s)}" rx="${r1(50 * s)}" ry="${r1(70 * s)}" fill="${p.accent2}" opacity="0.7"/>`,
      ].join('');
    }
    case 'shelf': {
      const w = 300 * s;
      const h = 620 * s;
      const parts = [`<rect x="${r1(x)}" y="${r1(floorY - h)}" width="${r1(w)}" height="${r1(h)}" fill="none" stroke="${p.ink}" stroke-width="${r1(8 * s)}"/>`];
      for (let i = 1; i < 5; i += 1) {
        const y = floorY - (h * i) / 5;
        parts.push(`<line x1="${r1(x)}" y1="${r1(y)}" x2="${r1(x + w)}" y2="${r1(y)}" stroke="${p.ink}" stroke-width="${r1(6 * s)}"/>`);
        const bw = rng.int(40, 110) * s;
        parts.push(`<rect x="${r1(x + rng.int(10, 150) * s)}" y="${r1(y - 70 * s)}" width="${r1(bw)}" height="${r1(66 * s)}" fill="${rng.pick([p.accent, p.accent2, p.wall2])}"/>`);
      }
      return parts.join('');
    }
    case 'door': {
      const w = 260 * s;
      const h = 640 * s;
      return [
        `<rect x="${r1(x - 14 * s)}" y="${r1(floorY - h - 14 * s)}" width="${r1(w + 28 * s)}" height="${r1(h + 14 * s)}" fill="${p.light}"/>`,
        `<rect x="${r1(x)}" y="${r1(floorY - h)}" width="${r1(w)}" height="${r1(h)}" fill="${p.accent}"/>`,
        `<rect x="${r1(x + 30 * s)}" y="${r1(floorY - h + 40 * s)}" width="${r1(w - 60 * s)}" height="${r1(h * 0.38)}" fill="none" stroke="${p.ink}" stroke-opacity="0.35" stroke-width="${r1(4 * s)}"/>`,
        `<rect x="${r1(x + 30 * s)}" y="${r1(floorY - h * 0.5)}" width="${r1(w - 60 * s)}" height="${r1(h * 0.42)}" fill="none" stroke="${p.ink}" stroke-opacity="0.35" stroke-width="${r1(4 * s)}"/>`,
        `<rect x="${r1(x + w - 40 * s)}" y="${r1(floorY - h * 0.52)}" width="${r1(26 * s)}" height="${r1(8 * s)}" rx="${r1(4 * s)}" fill="${p.accent2}"/>`,
      ].join('');
    }
    case 'tv': {
      const w = 620 * s;
      return [
        `<rect x="${r1(x)}" y="${r1(floorY - 120 * s)}" width="${r1(w)}" height="${r1(120 * s)}" fill="${p.light}" stroke="${p.ink}" stroke-opacity="0.3"/>`,
        `<line x1="${r1(x + w / 3)}" y1="${r1(floorY - 120 * s)}" x2="${r1(x + w / 3)}" y2="${r1(floorY)}" stroke="${p.ink}" stroke-opacity="0.3"/>`,
        `<line x1="${r1(x + (2 * w) / 3)}" y1="${r1(floorY - 120 * s)}" x2="${r1(x + (2 * w) / 3)}" y2="${r1(floorY)}" stroke="${p.ink}" stroke-opacity="0.3"/>`,
        `<rect x="${r1(x + w * 0.15)}" y="${r1(floorY - 420 * s)}" width="${r1(w * 0.7)}" height="${r1(240 * s)}" rx="${r1(6 * s)}" fill="${p.ink}"/>`,
      ].join('');
    }
    default:
      return '';
  }
}

const FURNITURE = ['sofa', 'cabinet', 'table', 'bed', 'lamp', 'plant', 'shelf', 'door', 'tv'];

function wallFeature(W, H, floorY, p, rng) {
  const kind = rng.pick(['window', 'slats', 'panels', 'arch', 'art']);
  const x = rng.int(Math.round(W * 0.05), Math.round(W * 0.55));
  const w = W * (0.22 + rng.next() * 0.2);
  const top = H * (0.12 + rng.next() * 0.1);
  const h = floorY - top - H * (0.12 + rng.next() * 0.15);
  switch (kind) {
    case 'window': {
      const id = gradientId('sky');
      return `<defs>${linear(id, [[0, '#ffffff'], [1, p.wall2]])}</defs><rect x="${r1(x)}" y="${r1(top)}" width="${r1(w)}" height="${r1(h)}" fill="url(#${id})" stroke="${p.light}" stroke-width="${r1(W * 0.01)}"/><line x1="${r1(x + w / 2)}" y1="${r1(top)}" x2="${r1(x + w / 2)}" y2="${r1(top + h)}" stroke="${p.light}" stroke-width="${r1(W * 0.006)}"/><line x1="${r1(x)}" y1="${r1(top + h * 0.4)}" x2="${r1(x + w)}" y2="${r1(top + h * 0.4)}" stroke="${p.light}" stroke-width="${r1(W * 0.006)}"/>`;
    }
    case 'slats': {
      const parts = [];
      const n = rng.int(8, 18);
      const sw = w / (n * 1.6);
      for (let i = 0; i < n; i += 1) {
        parts.push(`<rect x="${r1(x + i * sw * 1.6)}" y="${r1(top)}" width="${r1(sw)}" height="${r1(floorY - top)}" fill="${p.accent}" opacity="0.55"/>`);
      }
      return parts.join('');
    }
    case 'panels': {
      const parts = [];
      const n = rng.int(2, 4);
      for (let i = 0; i < n; i += 1) {
        parts.push(`<rect x="${r1(x + (i * w) / n + W * 0.006)}" y="${r1(top)}" width="${r1(w / n - W * 0.012)}" height="${r1(h)}" fill="none" stroke="${p.light}" stroke-width="${r1(W * 0.004)}"/>`);
      }
      return `<rect x="${r1(x)}" y="${r1(top)}" width="${r1(w)}" height="${r1(h)}" fill="${p.wall2}"/>${parts.join('')}`;
    }
    case 'arch':
      return `<path d="M ${r1(x)} ${r1(floorY)} L ${r1(x)} ${r1(top + w / 2)} A ${r1(w / 2)} ${r1(w / 2)} 0 0 1 ${r1(x + w)} ${r1(top + w / 2)} L ${r1(x + w)} ${r1(floorY)} Z" fill="${p.wall2}"/>`;
    default: {
      const cx = x + w / 2;
      const cy = top + h * 0.45;
      return `<rect x="${r1(cx - w * 0.3)}" y="${r1(cy - h * 0.3)}" width="${r1(w * 0.6)}" height="${r1(h * 0.5)}" fill="${p.light}" stroke="${p.ink}" stroke-opacity="0.4" stroke-width="${r1(W * 0.003)}"/><circle cx="${r1(cx)}" cy="${r1(cy - h * 0.05)}" r="${r1(Math.min(w, h) * 0.14)}" fill="${p.accent2}"/><rect x="${r1(cx - w * 0.2)}" y="${r1(cy + h * 0.05)}" width="${r1(w * 0.4)}" height="${r1(h * 0.08)}" fill="${p.accent}"/>`;
    }
  }
}

/** Interior composition (case photographs, scenes, posters). Design units follow the real size. */
export function interiorBody(W, H, p, rng, { furnitureKinds = null } = {}) {
  const floorY = H * (0.66 + rng.next() * 0.1);
  // Flat bands instead of full-size gradients: a third of the drawing time for the same look.
  const parts = [
    `<rect width="${W}" height="${H}" fill="${p.wall}"/>`,
    `<rect x="0" y="${r1(floorY * 0.55)}" width="${W}" height="${r1(floorY * 0.45)}" fill="${p.wall2}" fill-opacity="0.55"/>`,
    `<rect x="0" y="${r1(floorY)}" width="${W}" height="${r1(H - floorY)}" fill="${p.floor}"/>`,
    `<rect x="0" y="${r1(floorY + (H - floorY) * 0.5)}" width="${W}" height="${r1((H - floorY) * 0.5)}" fill="${p.ink}" fill-opacity="0.28"/>`,
  ];
  const vanishX = W * (0.35 + rng.next() * 0.3);
  for (let i = -6; i <= 6; i += 1) {
    parts.push(`<line x1="${r1(vanishX + i * W * 0.02)}" y1="${r1(floorY)}" x2="${r1(vanishX + i * W * 0.25)}" y2="${H}" stroke="${p.light}" stroke-opacity="0.12" stroke-width="${r1(W * 0.002)}"/>`);
  }
  parts.push(wallFeature(W, H, floorY, p, rng));
  const scale = Math.min(W, H * 1.33) / 1600;
  const kinds = furnitureKinds ?? rng.sample(FURNITURE, rng.int(2, 3));
  let x = W * (0.04 + rng.next() * 0.08);
  for (const kind of kinds) {
    parts.push(furniture(kind, x, floorY + H * 0.01, scale * (0.9 + rng.next() * 0.5), p, rng));
    x += W * (0.26 + rng.next() * 0.12);
    if (x > W * 0.86) x = W * (0.1 + rng.next() * 0.2);
  }
  parts.push(`<circle cx="${r1(W * (0.1 + rng.next() * 0.8))}" cy="${r1(H * 0.08)}" r="${r1(H * 0.03)}" fill="${p.accent2}" opacity="0.7"/>`);
  return parts.join('');
}

function caption(W, H, title, subtitle, p, { badge = 'NIVRA' } = {}) {
  const size = Math.min(W, H * 1.4) * 0.042;
  const maxUnits = (W * 0.62) / size;
  const t = clipText(title, maxUnits);
  const st = subtitle ? clipText(subtitle, maxUnits * 1.6) : '';
  const boxW = Math.min(W * 0.92, Math.max(textUnits(t) * size, textUnits(st) * size * 0.62) + size * 1.6);
  const boxH = size * (st ? 2.9 : 1.9);
  const y = H - boxH - H * 0.04;
  return [
    `<rect x="${r1(W * 0.04)}" y="${r1(y)}" width="${r1(boxW)}" height="${r1(boxH)}" rx="${r1(size * 0.3)}" fill="${p.ink}" fill-opacity="0.72"/>`,
    txt(W * 0.04 + size * 0.8, y + size * 1.25, size, t, { fill: '#ffffff' }),
    st ? txt(W * 0.04 + size * 0.8, y + size * 2.3, size * 0.62, st, { fill: '#ffffff', opacity: 0.85 }) : '',
    badge ? txt(W * 0.96, H * 0.07, size * 0.6, badge, { fill: p.ink, anchor: 'end', opacity: 0.6, spacing: size * 0.12 }) : '',
  ].join('');
}

export function interiorSvg({ width, height, designW, designH, palette, rng, title, subtitle, badge, furnitureKinds }) {
  gradientCounter = 0;
  const p = PALETTES[palette];
  return wrapSvg(width, height, designW, designH, interiorBody(designW, designH, p, rng, { furnitureKinds }) + caption(designW, designH, title, subtitle, p, { badge }));
}

// ---------------------------------------------------------------- swatches

function woodGrain(W, H, base, rng) {
  const parts = [`<rect width="${W}" height="${H}" fill="${base}"/>`];
  const lines = rng.int(26, 44);
  for (let i = 0; i < lines; i += 1) {
    const y0 = (H * i) / lines + rng.next() * 8;
    const amp = 6 + rng.next() * 22;
    const dark = rng.chance(0.5);
    parts.push(`<path d="M 0 ${r1(y0)} C ${r1(W * 0.3)} ${r1(y0 - amp)}, ${r1(W * 0.6)} ${r1(y0 + amp)}, ${W} ${r1(y0 + rng.next() * 10 - 5)}" fill="none" stroke="${dark ? '#000' : '#fff'}" stroke-opacity="${(0.06 + rng.next() * 0.1).toFixed(2)}" stroke-width="${r1(1.5 + rng.next() * 5)}"/>`);
  }
  for (let k = rng.int(0, 2); k > 0; k -= 1) {
    const cx = rng.next() * W;
    const cy = rng.next() * H;
    parts.push(`<ellipse cx="${r1(cx)}" cy="${r1(cy)}" rx="${r1(18 + rng.next() * 20)}" ry="${r1(6 + rng.next() * 6)}" fill="#000" fill-opacity="0.18"/>`);
  }
  return parts.join('');
}

function stoneVeins(W, H, base, rng) {
  const parts = [`<rect width="${W}" height="${H}" fill="${base}"/>`];
  for (let i = rng.int(6, 11); i > 0; i -= 1) {
    const x0 = rng.next() * W;
    const pts = [`M ${r1(x0)} 0`];
    let x = x0;
    for (let y = H / 6; y <= H + 1; y += H / 6) {
      x += (rng.next() - 0.5) * W * 0.25;
      pts.push(`L ${r1(x)} ${r1(y)}`);
    }
    parts.push(`<path d="${pts.join(' ')}" fill="none" stroke="${rng.chance(0.6) ? '#ffffff' : '#6d6a66'}" stroke-opacity="${(0.25 + rng.next() * 0.4).toFixed(2)}" stroke-width="${r1(1 + rng.next() * 4)}"/>`);
  }
  return parts.join('');
}

function fabricWeave(W, H, base, rng) {
  const parts = [`<rect width="${W}" height="${H}" fill="${base}"/>`];
  const step = 10 + rng.int(0, 8);
  for (let x = 0; x < W; x += step) parts.push(`<line x1="${x}" y1="0" x2="${x}" y2="${H}" stroke="#fff" stroke-opacity="0.12" stroke-width="3"/>`);
  for (let y = 0; y < H; y += step) parts.push(`<line x1="0" y1="${y}" x2="${W}" y2="${y}" stroke="#000" stroke-opacity="0.08" stroke-width="3"/>`);
  return parts.join('');
}

function motifPattern(W, H, base, accent, rng) {
  const parts = [`<rect width="${W}" height="${H}" fill="${base}"/>`];
  const kind = rng.pick(['diamond', 'circle', 'leaf', 'stripe']);
  const step = 70 + rng.int(0, 50);
  for (let y = 0; y < H + step; y += step) {
    for (let x = (y / step) % 2 ? step / 2 : 0; x < W + step; x += step) {
      if (kind === 'diamond') parts.push(`<polygon points="${x},${y - step * 0.3} ${x + step * 0.3},${y} ${x},${y + step * 0.3} ${x - step * 0.3},${y}" fill="${accent}" fill-opacity="0.45"/>`);
      else if (kind === 'circle') parts.push(`<circle cx="${x}" cy="${y}" r="${r1(step * 0.22)}" fill="none" stroke="${accent}" stroke-opacity="0.6" stroke-width="4"/>`);
      else if (kind === 'leaf') parts.push(`<ellipse cx="${x}" cy="${y}" rx="${r1(step * 0.12)}" ry="${r1(step * 0.3)}" transform="rotate(35 ${x} ${y})" fill="${accent}" fill-opacity="0.5"/>`);
    }
  }
  if (kind === 'stripe') {
    for (let x = 0; x < W; x += step) parts.push(`<rect x="${x}" y="0" width="${r1(step * 0.35)}" height="${H}" fill="${accent}" fill-opacity="0.35"/>`);
  }
  return parts.join('');
}

function lacquer(W, H, base, rng) {
  const id = gradientId('gloss');
  return `<defs>${linear(id, [[0, '#ffffff', 0.35], [0.45, '#ffffff', 0.05], [1, '#000000', 0.12]])}</defs><rect width="${W}" height="${H}" fill="${base}"/><rect width="${W}" height="${H}" fill="url(#${id})"/><polygon points="0,${r1(H * (0.2 + rng.next() * 0.2))} ${W},${r1(H * 0.05)} ${W},${r1(H * 0.18)} 0,${r1(H * 0.45)}" fill="#ffffff" fill-opacity="0.12"/>`;
}

function brushedMetal(W, H, base, rng) {
  const parts = [`<rect width="${W}" height="${H}" fill="${base}"/>`];
  for (let y = 0; y < H; y += 4) {
    if (rng.chance(0.5)) parts.push(`<line x1="0" y1="${y}" x2="${W}" y2="${y}" stroke="#fff" stroke-opacity="${(rng.next() * 0.18).toFixed(2)}" stroke-width="2"/>`);
  }
  return parts.join('');
}

export const SWATCH_PATTERNS = ['wood', 'stone', 'fabric', 'motif', 'lacquer', 'metal'];

export function swatchBody(W, H, pattern, base, accent, rng) {
  switch (pattern) {
    case 'wood': return woodGrain(W, H, base, rng);
    case 'stone': return stoneVeins(W, H, base, rng);
    case 'fabric': return fabricWeave(W, H, base, rng);
    case 'motif': return motifPattern(W, H, base, accent, rng);
    case 'metal': return brushedMetal(W, H, base, rng);
    default: return lacquer(W, H, base, rng);
  }
}

export function swatchSvg({ width, height, designW, designH, pattern, base, accent, rng, title, code }) {
  gradientCounter = 0;
  const W = designW;
  const H = designH;
  const band = H * 0.17;
  const size = band * 0.34;
  const body = [
    swatchBody(W, H, pattern, base, accent, rng),
    `<rect x="0" y="${r1(H - band)}" width="${W}" height="${r1(band)}" fill="#ffffff" fill-opacity="0.92"/>`,
    txt(W * 0.05, H - band + size * 1.25, size, clipText(title, (W * 0.9) / size), { fill: '#2b241d' }),
    txt(W * 0.05, H - band + size * 2.35, size * 0.7, code, { fill: '#6b5e51', spacing: size * 0.05 }),
  ].join('');
  return wrapSvg(width, height, W, H, body);
}

// ---------------------------------------------------------------- product shots

function productShape(shape, W, H, p, rng, base) {
  const cx = W / 2;
  const floor = H * 0.84;
  // The tallest shapes are about 650 units high; keep them below the title block.
  const s = Math.min(W / 960, (H * 0.58) / 650);
  const col = base ?? p.accent;
  switch (shape) {
    case 'door':
      return furniture('door', cx - 130 * s * 1.05, floor, s * 1.05, { ...p, accent: col }, rng);
    case 'cabinet':
      return furniture('cabinet', cx - 210 * s * 1.1, floor, s * 1.1, { ...p, light: col }, rng);
    case 'panel': {
      const w = 300 * s;
      const h = 560 * s;
      const parts = [`<rect x="${r1(cx - w / 2)}" y="${r1(floor - h)}" width="${r1(w)}" height="${r1(h)}" rx="${r1(6 * s)}" fill="${col}"/>`];
      const inset = rng.pick([0, 1, 2]);
      if (inset === 1) parts.push(`<rect x="${r1(cx - w / 2 + 36 * s)}" y="${r1(floor - h + 36 * s)}" width="${r1(w - 72 * s)}" height="${r1(h - 72 * s)}" fill="none" stroke="#000" stroke-opacity="0.22" stroke-width="${r1(6 * s)}"/>`);
      if (inset === 2) for (let i = 1; i < 6; i += 1) parts.push(`<line x1="${r1(cx - w / 2 + (w * i) / 6)}" y1="${r1(floor - h + 20 * s)}" x2="${r1(cx - w / 2 + (w * i) / 6)}" y2="${r1(floor - 20 * s)}" stroke="#000" stroke-opacity="0.18" stroke-width="${r1(4 * s)}"/>`);
      return parts.join('');
    }
    case 'wallPanel': {
      const parts = [];
      const n = rng.int(7, 12);
      const w = 560 * s;
      for (let i = 0; i < n; i += 1) parts.push(`<rect x="${r1(cx - w / 2 + (i * w) / n)}" y="${r1(floor - 560 * s)}" width="${r1((w / n) * 0.82)}" height="${r1(560 * s)}" fill="${col}" opacity="${(0.75 + (i % 3) * 0.1).toFixed(2)}"/>`);
      return parts.join('');
    }
    case 'sofa':
      return furniture('sofa', cx - 260 * s * 1.2, floor, s * 1.2, { ...p, accent: col }, rng);
    case 'table':
      return furniture('table', cx - 180 * s * 1.4, floor, s * 1.4, { ...p, accent2: col }, rng);
    case 'bed':
      return furniture('bed', cx - 280 * s * 1.1, floor, s * 1.1, { ...p, accent2: col }, rng);
    case 'lamp':
      return furniture('lamp', cx, floor, s * 1.2, { ...p, accent2: col }, rng);
    case 'chair':
      return `<rect x="${r1(cx - 90 * s)}" y="${r1(floor - 420 * s)}" width="${r1(180 * s)}" height="${r1(230 * s)}" rx="${r1(20 * s)}" fill="${col}"/><rect x="${r1(cx - 110 * s)}" y="${r1(floor - 210 * s)}" width="${r1(220 * s)}" height="${r1(50 * s)}" rx="${r1(12 * s)}" fill="${col}"/><rect x="${r1(cx - 95 * s)}" y="${r1(floor - 160 * s)}" width="${r1(12 * s)}" height="${r1(160 * s)}" fill="${p.ink}"/><rect x="${r1(cx + 83 * s)}" y="${r1(floor - 160 * s)}" width="${r1(12 * s)}" height="${r1(160 * s)}" fill="${p.ink}"/>`;
    case 'curtain': {
      const parts = [`<rect x="${r1(cx - 300 * s)}" y="${r1(floor - 620 * s)}" width="${r1(600 * s)}" height="${r1(10 * s)}" fill="${p.ink}"/>`];
      const folds = rng.int(8, 13);
      for (let i = 0; i < folds; i += 1) {
        const x = cx - 290 * s + (i * 580 * s) / folds;
        parts.push(`<path d="M ${r1(x)} ${r1(floor - 610 * s)} q ${r1(290 / folds * s)} ${r1(300 * s)} 0 ${r1(600 * s)} l ${r1((580 / folds) * s)} 0 q ${r1((-290 / folds) * s)} ${r1(-300 * s)} 0 ${r1(-600 * s)} Z" fill="${col}" opacity="${(0.8 + (i % 2) * 0.15).toFixed(2)}"/>`);
      }
      return parts.join('');
    }
    case 'wallcovering': {
      const w = 520 * s;
      const h = 560 * s;
      const id = gradientId('roll');
      return `<defs>${linear(id, [[0, '#000', 0.25], [0.5, '#fff', 0.2], [1, '#000', 0.25]], false)}</defs><svg x="${r1(cx - w / 2)}" y="${r1(floor - h)}" width="${r1(w)}" height="${r1(h)}" viewBox="0 0 ${r1(w)} ${r1(h)}">${motifPattern(w, h, col, p.accent2, rng)}</svg><rect x="${r1(cx - w / 2 - 20 * s)}" y="${r1(floor - 70 * s)}" width="${r1(w + 40 * s)}" height="${r1(70 * s)}" rx="${r1(35 * s)}" fill="${col}"/><rect x="${r1(cx - w / 2 - 20 * s)}" y="${r1(floor - 70 * s)}" width="${r1(w + 40 * s)}" height="${r1(70 * s)}" rx="${r1(35 * s)}" fill="url(#${id})"/>`;
    }
    case 'artPanel': {
      const w = 600 * s;
      const h = 520 * s;
      return `<rect x="${r1(cx - w / 2)}" y="${r1(floor - h)}" width="${r1(w)}" height="${r1(h)}" fill="${col}"/><path d="M ${r1(cx - w / 2)} ${r1(floor - h * 0.35)} C ${r1(cx - w * 0.2)} ${r1(floor - h * 0.8)}, ${r1(cx + w * 0.1)} ${r1(floor - h * 0.1)}, ${r1(cx + w / 2)} ${r1(floor - h * 0.6)} L ${r1(cx + w / 2)} ${r1(floor)} L ${r1(cx - w / 2)} ${r1(floor)} Z" fill="${p.accent2}" opacity="0.65"/><circle cx="${r1(cx + w * 0.25)}" cy="${r1(floor - h * 0.72)}" r="${r1(h * 0.1)}" fill="${p.light}" opacity="0.8"/>`;
    }
    case 'hardware':
      return `<rect x="${r1(cx - 40 * s)}" y="${r1(floor - 480 * s)}" width="${r1(80 * s)}" height="${r1(420 * s)}" rx="${r1(40 * s)}" fill="${col}"/><rect x="${r1(cx - 160 * s)}" y="${r1(floor - 300 * s)}" width="${r1(120 * s)}" height="${r1(30 * s)}" fill="${p.ink}"/>`;
    default:
      return '';
  }
}

export const PRODUCT_SHAPES = ['door', 'cabinet', 'panel', 'wallPanel', 'sofa', 'table', 'bed', 'lamp', 'chair', 'curtain', 'wallcovering', 'artPanel', 'hardware'];

export function productSvg({ width, height, designW, designH, palette, shape, color, rng, title, subtitle, code }) {
  gradientCounter = 0;
  const W = designW;
  const H = designH;
  const p = PALETTES[palette];
  const bg = gradientId('studio');
  const size = Math.min(W, H * 1.33) * 0.05;
  const body = [
    `<defs>${linear(bg, [[0, p.light], [1, p.wall]])}</defs>`,
    `<rect width="${W}" height="${H}" fill="url(#${bg})"/>`,
    `<ellipse cx="${r1(W / 2)}" cy="${r1(H * 0.845)}" rx="${r1(W * 0.34)}" ry="${r1(H * 0.03)}" fill="${p.ink}" fill-opacity="0.16"/>`,
    productShape(shape, W, H, p, rng, color),
    txt(W * 0.05, H * 0.05 + size * 1.1, size, clipText(title, (W * 0.9) / size), { fill: p.ink }),
    subtitle ? txt(W * 0.05, H * 0.05 + size * 2.05, size * 0.56, clipText(subtitle, (W * 0.9) / (size * 0.56)), { fill: p.ink, opacity: 0.7 }) : '',
    code ? txt(W * 0.95, H * 0.95, size * 0.5, code, { fill: p.ink, anchor: 'end', opacity: 0.55, spacing: size * 0.06 }) : '',
  ].join('');
  return wrapSvg(width, height, W, H, body);
}

// ---------------------------------------------------------------- document pages

/** One page (or one half of a spread) as an SVG fragment at (x, 0) of size w × h. */
export function pageFragment({ x, w, h, p, rng, kind, docTitle, heading, paragraphs = [], pageLabel, subtitle }) {
  const parts = [];
  const m = w * 0.07;
  if (kind === 'cover' || kind === 'back') {
    const id = gradientId('cover');
    parts.push(`<defs>${linear(id, [[0, p.accent], [1, p.ink]])}</defs>`);
    parts.push(`<rect x="${r1(x)}" y="0" width="${r1(w)}" height="${r1(h)}" fill="url(#${id})"/>`);
    parts.push(`<svg x="${r1(x + w * 0.08)}" y="${r1(h * 0.36)}" width="${r1(w * 0.84)}" height="${r1(h * 0.4)}" viewBox="0 0 1600 760" preserveAspectRatio="xMidYMid slice">${interiorBody(1600, 760, p, rng)}</svg>`);
    const size = Math.min(w, h) * 0.06;
    parts.push(txt(x + m, h * 0.12, size * 0.45, 'NIVRA 尼芙拉', { fill: '#ffffff', spacing: size * 0.08, opacity: 0.9 }));
    const lines = wrapText(kind === 'back' ? '艺术筑家 · 一脉相承' : docTitle, (w - 2 * m) / size);
    lines.slice(0, 3).forEach((line, i) => parts.push(txt(x + m, h * 0.2 + i * size * 1.25, size, line, { fill: '#ffffff', family: SERIF })));
    if (subtitle) parts.push(txt(x + m, h * 0.2 + Math.min(lines.length, 3) * size * 1.25 + size * 0.4, size * 0.42, clipText(subtitle, (w - 2 * m) / (size * 0.42)), { fill: '#ffffff', opacity: 0.85 }));
    parts.push(txt(x + m, h * 0.92, size * 0.36, kind === 'back' ? '尼芙拉家居 · 全屋定制 · 服务热线 400-820-2026' : '尼芙拉家居 出品', { fill: '#ffffff', opacity: 0.8 }));
    return parts.join('');
  }
  parts.push(`<rect x="${r1(x)}" y="0" width="${r1(w)}" height="${r1(h)}" fill="${p.light}"/>`);
  parts.push(`<rect x="${r1(x)}" y="0" width="${r1(w)}" height="${r1(h * 0.06)}" fill="${p.accent}"/>`);
  const small = Math.min(w, h) * 0.022;
  parts.push(txt(x + m, h * 0.04, small, clipText(docTitle, (w * 0.7) / small), { fill: '#ffffff' }));
  parts.push(txt(x + w - m, h * 0.04, small, 'NIVRA', { fill: '#ffffff', anchor: 'end', spacing: small * 0.2 }));
  const hs = Math.min(w, h) * 0.05;
  parts.push(txt(x + m, h * 0.06 + hs * 1.8, hs, clipText(heading, (w - 2 * m) / hs), { fill: p.ink, family: SERIF }));
  parts.push(`<rect x="${r1(x + m)}" y="${r1(h * 0.06 + hs * 2.3)}" width="${r1(w * 0.12)}" height="${r1(hs * 0.1)}" fill="${p.accent2}"/>`);
  const wide = w / h > 1.3;
  const textW = wide ? w * 0.5 : w - 2 * m;
  const bs = Math.min(w, h) * (wide ? 0.026 : 0.03);
  let y = h * 0.06 + hs * 3.3;
  const maxY = wide ? h * 0.9 : h * 0.62;
  for (const para of paragraphs) {
    for (const line of wrapText(para, textW / bs)) {
      if (y > maxY) break;
      parts.push(txt(x + m, y, bs, line, { fill: p.ink, opacity: 0.88 }));
      y += bs * 1.65;
    }
    y += bs * 0.7;
  }
  const fx = wide ? x + w * 0.6 : x + m;
  const fy = wide ? h * 0.2 : h * 0.66;
  const fw = wide ? w * 0.33 : w - 2 * m;
  const fh = wide ? h * 0.62 : h * 0.25;
  if (rng.chance(0.5)) {
    parts.push(`<svg x="${r1(fx)}" y="${r1(fy)}" width="${r1(fw)}" height="${r1(fh)}" viewBox="0 0 1200 900" preserveAspectRatio="xMidYMid slice">${interiorBody(1200, 900, p, rng)}</svg>`);
  } else {
    parts.push(`<rect x="${r1(fx)}" y="${r1(fy)}" width="${r1(fw)}" height="${r1(fh)}" fill="${p.wall}"/>`);
    const bars = rng.int(4, 7);
    for (let i = 0; i < bars; i += 1) {
      const bh = fh * (0.2 + rng.next() * 0.65);
      parts.push(`<rect x="${r1(fx + fw * 0.08 + (i * fw * 0.84) / bars)}" y="${r1(fy + fh * 0.92 - bh)}" width="${r1((fw * 0.84) / bars * 0.62)}" height="${r1(bh)}" fill="${i % 2 ? p.accent2 : p.accent}"/>`);
    }
  }
  parts.push(txt(x + w - m, h * 0.965, small, pageLabel, { fill: p.ink, anchor: 'end', opacity: 0.6 }));
  return parts.join('');
}

export function pageSvg({ width, height, designW, designH, pages }) {
  gradientCounter = 0;
  return wrapSvg(width, height, designW, designH, pages.map((page) => pageFragment({ ...page, h: designH })).join(''));
}

// ---------------------------------------------------------------- posters, logos, hero

export function posterSvg({ width, height, designW, designH, palette, rng, title, subtitle, label }) {
  gradientCounter = 0;
  const W = designW;
  const H = designH;
  const p = PALETTES[palette];
  const portrait = H > W;
  const scene = portrait
    ? `<svg x="0" y="${r1(H * 0.18)}" width="${W}" height="${r1(H * 0.52)}" viewBox="0 0 1200 1000" preserveAspectRatio="xMidYMid slice">${interiorBody(1200, 1000, p, rng)}</svg>`
    : interiorBody(W, H, p, rng);
  const size = Math.min(W, H) * (portrait ? 0.085 : 0.075);
  const shade = gradientId('shade');
  const titleLines = wrapText(title, (W * 0.88) / size).slice(0, 2);
  const body = [
    `<defs>${linear(shade, [[0, p.ink, portrait ? 0 : 0.55], [0.2, p.ink, 0], [0.55, p.ink, 0.25], [1, p.ink, 0.9]])}</defs>`,
    `<rect width="${W}" height="${H}" fill="${p.ink}"/>`,
    scene,
    `<rect width="${W}" height="${H}" fill="url(#${shade})"/>`,
    txt(W * 0.06, H * 0.08, size * 0.42, label, { fill: '#ffffff', spacing: size * 0.06, opacity: 0.85 }),
    ...titleLines.map((line, i) => txt(W * 0.06, H * (portrait ? 0.8 : 0.74) + i * size * 1.2, size, line, { fill: '#ffffff' })),
    subtitle ? txt(W * 0.06, H * (portrait ? 0.8 : 0.74) + titleLines.length * size * 1.2, size * 0.45, clipText(subtitle, (W * 0.88) / (size * 0.45)), { fill: '#ffffff', opacity: 0.8 }) : '',
  ].join('');
  return wrapSvg(width, height, W, H, body);
}

export function logoSvg({ width, height, designW, designH, palette, name, latin, variant }) {
  gradientCounter = 0;
  const W = designW;
  const H = designH;
  const p = PALETTES[palette];
  const emblem = Math.min(W, H) * (variant === 'compact' ? 0.42 : 0.6);
  const parts = [];
  if (variant === 'compact') {
    parts.push(`<circle cx="${r1(W / 2)}" cy="${r1(H * 0.36)}" r="${r1(emblem / 2)}" fill="${p.accent}"/>`);
    parts.push(`<rect x="${r1(W / 2 - emblem * 0.2)}" y="${r1(H * 0.36 - emblem * 0.2)}" width="${r1(emblem * 0.4)}" height="${r1(emblem * 0.4)}" fill="${p.light}" transform="rotate(45 ${r1(W / 2)} ${r1(H * 0.36)})"/>`);
    parts.push(txt(W / 2, H * 0.78, H * 0.11, latin, { fill: p.ink, anchor: 'middle', weight: 700, spacing: H * 0.01 }));
    parts.push(txt(W / 2, H * 0.92, H * 0.08, name, { fill: p.ink, anchor: 'middle', opacity: 0.8 }));
  } else {
    const cy = H / 2;
    parts.push(`<rect x="${r1(H * 0.2)}" y="${r1(cy - emblem / 2)}" width="${r1(emblem)}" height="${r1(emblem)}" rx="${r1(emblem * 0.18)}" fill="${p.accent}"/>`);
    parts.push(`<path d="M ${r1(H * 0.2 + emblem * 0.22)} ${r1(cy + emblem * 0.25)} L ${r1(H * 0.2 + emblem * 0.5)} ${r1(cy - emblem * 0.28)} L ${r1(H * 0.2 + emblem * 0.78)} ${r1(cy + emblem * 0.25)} Z" fill="${p.light}"/>`);
    const tx = H * 0.3 + emblem;
    parts.push(txt(tx, cy + H * 0.02, H * (variant === 'ultrawide' ? 0.3 : 0.22), latin, { fill: p.ink, weight: 700, spacing: H * 0.015 }));
    parts.push(txt(tx, cy + H * 0.27, H * 0.15, name, { fill: p.ink, opacity: 0.8 }));
  }
  return wrapSvg(width, height, W, H, parts.join(''));
}

export function heroSvg({ width, height, designW, designH, palette, rng, title, subtitle }) {
  gradientCounter = 0;
  const W = designW;
  const H = designH;
  const p = PALETTES[palette];
  const shade = gradientId('hero');
  const size = H * 0.075;
  const body = [
    `<defs>${linear(shade, [[0, p.ink, 0.55], [0.5, p.ink, 0.1], [1, p.ink, 0]], false)}</defs>`,
    interiorBody(W, H, p, rng, { furnitureKinds: ['cabinet', 'sofa', 'lamp'] }),
    `<rect width="${W}" height="${H}" fill="url(#${shade})"/>`,
    txt(W * 0.06, H * 0.36, size * 0.38, 'NIVRA MAISON', { fill: '#ffffff', spacing: size * 0.12 }),
    txt(W * 0.06, H * 0.36 + size * 1.3, size, title, { fill: '#ffffff', family: SERIF }),
    txt(W * 0.06, H * 0.36 + size * 2.2, size * 0.42, subtitle, { fill: '#ffffff', opacity: 0.85 }),
  ].join('');
  return wrapSvg(width, height, W, H, body);
}
