// A small baseline JPEG encoder (JFIF, 8-bit YCbCr, no subsampling) for the brand artwork that
// ships as a photograph-like picture. Deterministic: the same pixels always give the same bytes.
//
// Entropy coding uses fixed-length Huffman codes (4 bits for the 12 DC categories, 8 bits for the
// 162 AC symbols). That is a valid baseline table set and keeps the encoder short; the file is
// somewhat larger than with the example tables of the standard, which does not matter for one
// hero picture.

/** Position in natural (row-major) order of each coefficient in zig-zag order. */
const ZIGZAG = [
  0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
];

/** The example quantisation tables of the standard, natural order. */
const LUMINANCE_QUANTISATION = [
  16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
  18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
];
const CHROMINANCE_QUANTISATION = [
  17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
  ...new Array(32).fill(99),
];

function scaledTable(table, quality) {
  const scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return table.map((value) => Math.min(255, Math.max(1, Math.floor((value * scale + 50) / 100))));
}

/** Every AC symbol a baseline encoder can produce: end of block, sixteen zeros, (run, size). */
const AC_SYMBOLS = [0x00, 0xf0];
for (let run = 0; run < 16; run += 1) for (let size = 1; size <= 10; size += 1) AC_SYMBOLS.push((run << 4) | size);
const AC_CODE = new Map(AC_SYMBOLS.map((symbol, index) => [symbol, index]));
const DC_BITS = 4;
const AC_BITS = 8;

/** cos((2x + 1) u π / 16) scaled by C(u) / 2, indexed [u * 8 + x]. */
const COSINES = new Float64Array(64);
for (let u = 0; u < 8; u += 1) {
  for (let x = 0; x < 8; x += 1) COSINES[u * 8 + x] = (u === 0 ? Math.SQRT1_2 : 1) * 0.5 * Math.cos(((2 * x + 1) * u * Math.PI) / 16);
}

function forwardDct(block, out) {
  const rows = new Float64Array(64);
  for (let y = 0; y < 8; y += 1) {
    for (let u = 0; u < 8; u += 1) {
      let sum = 0;
      for (let x = 0; x < 8; x += 1) sum += block[y * 8 + x] * COSINES[u * 8 + x];
      rows[y * 8 + u] = sum;
    }
  }
  for (let u = 0; u < 8; u += 1) {
    for (let v = 0; v < 8; v += 1) {
      let sum = 0;
      for (let y = 0; y < 8; y += 1) sum += rows[y * 8 + u] * COSINES[v * 8 + y];
      out[v * 8 + u] = sum;
    }
  }
}

class BitWriter {
  constructor() {
    this.bytes = [];
    this.buffer = 0;
    this.count = 0;
  }

  write(value, length) {
    for (let bit = length - 1; bit >= 0; bit -= 1) {
      this.buffer = (this.buffer << 1) | ((value >> bit) & 1);
      this.count += 1;
      if (this.count === 8) this.flushByte();
    }
  }

  flushByte() {
    this.bytes.push(this.buffer);
    if (this.buffer === 0xff) this.bytes.push(0x00);
    this.buffer = 0;
    this.count = 0;
  }

  finish() {
    while (this.count !== 0) this.write(1, 1);
    return this.bytes;
  }
}

function magnitude(value) {
  let size = 0;
  for (let rest = Math.abs(value); rest > 0; rest >>= 1) size += 1;
  return size;
}

function writeValue(writer, value, size) {
  if (size > 0) writer.write(value < 0 ? value + (1 << size) - 1 : value, size);
}

function segment(marker, body) {
  const length = body.length + 2;
  return [0xff, marker, length >> 8, length & 0xff, ...body];
}

function huffmanTable(classAndId, codeLength, symbols) {
  const counts = new Array(16).fill(0);
  counts[codeLength - 1] = symbols.length;
  return [classAndId, ...counts, ...symbols];
}

/**
 * Encodes opaque 8-bit RGBA pixels (alpha ignored) as a baseline JPEG file.
 * @param {number} width
 * @param {number} height
 * @param {Uint8Array} rgba
 * @param {number} quality 1..100
 */
export function encodeJpeg(width, height, rgba, quality = 86) {
  const tables = [scaledTable(LUMINANCE_QUANTISATION, quality), scaledTable(CHROMINANCE_QUANTISATION, quality)];
  const header = [
    0xff, 0xd8,
    ...segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0x00, 1, 1, 0, 0, 1, 0, 1, 0, 0]),
    ...segment(0xdb, [0x00, ...ZIGZAG.map((index) => tables[0][index]), 0x01, ...ZIGZAG.map((index) => tables[1][index])]),
    ...segment(0xc0, [8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]),
    ...segment(0xc4, [
      ...huffmanTable(0x00, DC_BITS, Array.from({ length: 12 }, (_, index) => index)),
      ...huffmanTable(0x10, AC_BITS, AC_SYMBOLS),
    ]),
    ...segment(0xda, [3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]),
  ];

  const writer = new BitWriter();
  const previousDc = [0, 0, 0];
  const block = new Float64Array(64);
  const coefficients = new Float64Array(64);
  const pixel = (x, y) => (Math.min(y, height - 1) * width + Math.min(x, width - 1)) * 4;
  const channel = [
    (r, g, b) => 0.299 * r + 0.587 * g + 0.114 * b - 128,
    (r, g, b) => -0.168736 * r - 0.331264 * g + 0.5 * b,
    (r, g, b) => 0.5 * r - 0.418688 * g - 0.081312 * b,
  ];

  for (let by = 0; by < height; by += 8) {
    for (let bx = 0; bx < width; bx += 8) {
      for (let component = 0; component < 3; component += 1) {
        const convert = channel[component];
        for (let y = 0; y < 8; y += 1) {
          for (let x = 0; x < 8; x += 1) {
            const o = pixel(bx + x, by + y);
            block[y * 8 + x] = convert(rgba[o], rgba[o + 1], rgba[o + 2]);
          }
        }
        forwardDct(block, coefficients);
        const table = tables[component === 0 ? 0 : 1];
        const quantised = ZIGZAG.map((index) => Math.round(coefficients[index] / table[index]));

        const dc = quantised[0];
        const difference = dc - previousDc[component];
        previousDc[component] = dc;
        const dcSize = magnitude(difference);
        writer.write(dcSize, DC_BITS);
        writeValue(writer, difference, dcSize);

        let run = 0;
        for (let k = 1; k < 64; k += 1) {
          const value = quantised[k];
          if (value === 0) {
            run += 1;
            continue;
          }
          while (run > 15) {
            writer.write(AC_CODE.get(0xf0), AC_BITS);
            run -= 16;
          }
          const size = magnitude(value);
          writer.write(AC_CODE.get((run << 4) | size), AC_BITS);
          writeValue(writer, value, size);
          run = 0;
        }
        if (run > 0) writer.write(AC_CODE.get(0x00), AC_BITS);
      }
    }
  }

  return Buffer.from([...header, ...writer.finish(), 0xff, 0xd9]);
}
