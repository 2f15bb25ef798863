// Seeded pseudo-random streams. Every part of the content draws from its own
// named stream, so adding or reordering one part never shifts another.
import { createHash } from 'node:crypto';

function seedWords(seed, name) {
  const digest = createHash('sha256').update(`${seed}\u0000${name}`).digest();
  return [0, 4, 8, 12].map((offset) => digest.readUInt32LE(offset));
}

export class Rng {
  constructor(seed, name = 'root') {
    this.seed = seed;
    this.name = name;
    [this.a, this.b, this.c, this.d] = seedWords(seed, name);
  }

  /** A new independent stream whose state depends only on the seed and the full name. */
  fork(name) {
    return new Rng(this.seed, `${this.name}/${name}`);
  }

  /** sfc32: 32-bit unsigned output. */
  nextUint32() {
    let { a, b, c, d } = this;
    const t = (((a + b) >>> 0) + d) >>> 0;
    d = (d + 1) >>> 0;
    a = b ^ (b >>> 9);
    b = (c + (c << 3)) >>> 0;
    c = ((c << 21) | (c >>> 11)) >>> 0;
    c = (c + t) >>> 0;
    this.a = a >>> 0;
    this.b = b >>> 0;
    this.c = c;
    this.d = d;
    return t;
  }

  /** Uniform float in [0, 1). */
  next() {
    return this.nextUint32() / 4294967296;
  }

  /** Integer in [min, max], both inclusive. */
  int(min, max) {
    if (!Number.isInteger(min) || !Number.isInteger(max) || max < min) {
      throw new RangeError(`invalid integer range ${min}..${max}`);
    }
    return min + Math.floor(this.next() * (max - min + 1));
  }

  chance(probability) {
    return this.next() < probability;
  }

  pick(list) {
    if (list.length === 0) throw new RangeError('cannot pick from an empty list');
    return list[Math.floor(this.next() * list.length)];
  }

  /** `count` distinct entries of `list`, in a random order. */
  sample(list, count) {
    return this.shuffle(list).slice(0, Math.min(count, list.length));
  }

  shuffle(list) {
    const copy = [...list];
    for (let i = copy.length - 1; i > 0; i -= 1) {
      const j = Math.floor(this.next() * (i + 1));
      [copy[i], copy[j]] = [copy[j], copy[i]];
    }
    return copy;
  }

  hex(length) {
    let out = '';
    while (out.length < length) out += this.nextUint32().toString(16).padStart(8, '0');
    return out.slice(0, length);
  }

  /** A lower-case RFC 4122 version-4 UUID drawn from this stream. */
  uuid4() {
    const h = this.hex(32).split('');
    h[12] = '4';
    h[16] = '89ab'[parseInt(h[16], 16) & 3];
    const s = h.join('');
    return `${s.slice(0, 8)}-${s.slice(8, 12)}-${s.slice(12, 16)}-${s.slice(16, 20)}-${s.slice(20)}`;
  }
}
