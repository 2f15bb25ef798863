// Rendering and storing of every binary file: pictures (sharp), videos and
// HLS recordings (ffmpeg), PDF files (pdf-lib). Results are cached by a digest
// of what was drawn, so a re-run only draws what changed.
import { createHash } from 'node:crypto';
import { fork, spawn } from 'node:child_process';
import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import { mkdir, readFile, rename, rm, stat, writeFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { PDFDocument } from 'pdf-lib';

const RENDER_VERSION = 5;
const WORKER_FILE = fileURLToPath(new URL('./render-worker.mjs', import.meta.url));

export function sha256(data) {
  return createHash('sha256').update(data).digest('hex');
}

export function hashJson(value) {
  return sha256(JSON.stringify(value));
}

/** Runs at most `size` tasks at once, in the order they were queued. */
export function createPool(size) {
  let active = 0;
  const waiting = [];
  const pump = () => {
    while (active < size && waiting.length > 0) {
      const { task, resolve, reject } = waiting.shift();
      active += 1;
      Promise.resolve()
        .then(task)
        .then(resolve, reject)
        .finally(() => {
          active -= 1;
          pump();
        });
    }
  };
  return (task) => new Promise((resolve, reject) => {
    waiting.push({ task, resolve, reject });
    pump();
  });
}

const ROOTS = new Set(['cdn', 'vod', 'private']);
const EXT = { jpeg: 'jpg', webp: 'webp', png: 'png' };

export function runProcess(command, args, { cwd } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => {
      stderr = (stderr + chunk.toString()).slice(-4000);
    });
    child.on('error', (error) => reject(new Error(`无法启动 ${command}：${error.message}`)));
    child.on('close', (code) => {
      if (code === 0) resolve();
      else reject(new Error(`${command} 退出码 ${code}：${stderr.trim()}`));
    });
  });
}

/**
 * Drawing processes. Each takes up to `perWorker` drawings at a time; further
 * drawings wait in order.
 */
export class RenderPool {
  constructor(workers = Math.max(1, Math.min(4, availableParallelism())), perWorker = 2) {
    this.size = workers;
    this.perWorker = perWorker;
    this.workers = [];
    this.waiting = [];
    this.nextId = 1;
    this.closed = false;
  }

  spawnWorker() {
    // Large pixel buffers come and go for every drawing: keep freed memory in the
    // process instead of returning it to the system each time.
    const env = { MALLOC_MMAP_THRESHOLD_: '134217728', MALLOC_TRIM_THRESHOLD_: '536870912', ...process.env };
    const child = fork(WORKER_FILE, [], { serialization: 'advanced', stdio: ['ignore', 'inherit', 'inherit', 'ipc'], env });
    const worker = { child, pending: new Map() };
    child.on('message', ({ id, ok, buffers, error }) => {
      const job = worker.pending.get(id);
      if (!job) return;
      worker.pending.delete(id);
      // Copies: the received views may share memory that the channel reuses for later messages.
      if (ok) job.resolve(buffers.map((b) => Buffer.from(b)));
      else job.reject(new Error(`图片绘制失败（${job.key}）：${error}`));
      this.pump();
    });
    child.on('exit', (code) => {
      for (const job of worker.pending.values()) job.reject(new Error(`绘图进程意外退出（退出码 ${code}）`));
      worker.pending.clear();
      this.workers = this.workers.filter((w) => w !== worker);
    });
    this.workers.push(worker);
    return worker;
  }

  render(key, svg, outputs) {
    if (this.closed) return Promise.reject(new Error('绘图进程已关闭'));
    return new Promise((resolve, reject) => {
      this.waiting.push({ key, message: { svg, outputs }, resolve, reject });
      this.pump();
    });
  }

  pump() {
    while (this.waiting.length > 0) {
      let worker = this.workers.reduce((best, w) => (!best || w.pending.size < best.pending.size ? w : best), null);
      if ((!worker || worker.pending.size >= this.perWorker) && this.workers.length < this.size) worker = this.spawnWorker();
      if (!worker || worker.pending.size >= this.perWorker) return;
      const job = this.waiting.shift();
      const id = this.nextId;
      this.nextId += 1;
      worker.pending.set(id, job);
      worker.child.send({ id, ...job.message });
    }
  }

  close() {
    this.closed = true;
    for (const job of this.waiting.splice(0)) job.reject(new Error('绘图进程已关闭'));
    for (const worker of this.workers) if (worker.child.connected) worker.child.disconnect();
    this.workers = [];
  }
}

export class MediaStore {
  /**
   * @param {object} options
   * @param {string} options.outDir  output root (cdn/, vod/, private/ live below it)
   * @param {{contentCdn: string, videoOnDemand: string}} options.origins
   * @param {number} options.pixelScale  factor applied to every pixel size
   * @param {boolean} options.force  ignore the render cache
   * @param {string} options.toolVersions  text that changes whenever an encoder changes
   */
  constructor({ outDir, origins, pixelScale, force, toolVersions, videoPreset }) {
    this.outDir = outDir;
    this.origins = origins;
    this.pixelScale = pixelScale;
    this.force = force;
    this.toolVersions = toolVersions;
    this.videoPreset = videoPreset;
    this.cacheDir = path.join(outDir, '.cache');
    this.indexFile = path.join(this.cacheDir, 'render-index.json');
    this.index = new Map();
    this.usedKeys = new Set();
    this.produced = new Map();
    this.madeDirs = new Set();
    this.renderer = new RenderPool();
    this.videoPool = createPool(2);
    this.stats = { rendered: 0, reused: 0, videos: 0 };
  }

  async load() {
    if (this.force) return;
    try {
      const data = JSON.parse(await readFile(this.indexFile, 'utf8'));
      if (data.version === RENDER_VERSION && data.toolVersions === this.toolVersions) {
        for (const [key, value] of Object.entries(data.entries)) this.index.set(key, value);
      }
    } catch {
      // No usable cache: everything is drawn again.
    }
  }

  async save() {
    const entries = {};
    for (const key of [...this.usedKeys].sort()) entries[key] = this.index.get(key);
    await this.writeFile(this.indexFile, JSON.stringify({ version: RENDER_VERSION, toolVersions: this.toolVersions, entries }), { track: false });
  }

  scaled(value, { even = false } = {}) {
    let v = Math.max(8, Math.round(value * this.pixelScale));
    if (even && v % 2 === 1) v += 1;
    return v;
  }

  originFor(root) {
    if (root === 'cdn') return this.origins.contentCdn;
    if (root === 'vod') return this.origins.videoOnDemand;
    return null;
  }

  /** Absolute file name of a file of a root (cdn/vod: by URL path; private: by relative name). */
  fileFor(root, name) {
    if (!ROOTS.has(root)) throw new Error(`unknown output root ${root}`);
    const clean = name.replace(/^\/+/, '');
    if (clean.split('/').some((segment) => segment === '..' || segment === '')) {
      throw new Error(`invalid output path ${name}`);
    }
    return path.join(this.outDir, root, ...clean.split('/'));
  }

  async ensureDir(dir) {
    if (this.madeDirs.has(dir)) return;
    await mkdir(dir, { recursive: true });
    this.madeDirs.add(dir);
  }

  /** Writes through a temporary sibling and a rename, so a file is never half-written. */
  async writeFile(file, data, { track = true } = {}) {
    await this.ensureDir(path.dirname(file));
    const tmp = `${file}.tmp-${process.pid}`;
    await writeFile(tmp, data);
    await rename(tmp, file);
    if (track) this.track(file, Buffer.byteLength(data));
  }

  track(file, bytes) {
    this.produced.set(path.relative(this.outDir, file).split(path.sep).join('/'), bytes);
  }

  placeOf(place, digest, ext) {
    if (place.dir) {
      const urlPath = `${place.dir}/${digest.slice(0, 2)}/${digest}.${ext}`;
      return { root: place.root, name: urlPath };
    }
    return { root: place.root, name: place.path };
  }

  describe(root, name, meta) {
    const file = this.fileFor(root, name);
    const origin = this.originFor(root);
    const rel = path.relative(this.outDir, file).split(path.sep).join('/');
    return {
      ...meta,
      root,
      name,
      file: rel,
      urlPath: origin ? name : null,
      url: origin ? new URL(name, origin).href : null,
    };
  }

  /** Cached descriptions carry no origin: URLs are made again for the current profile. */
  redescribe(output) {
    const origin = this.originFor(output.root);
    return { ...output, url: origin ? new URL(output.name, origin).href : null };
  }

  async cached(key, recipe) {
    const digest = hashJson({ v: RENDER_VERSION, recipe });
    const entry = this.force ? null : this.index.get(key);
    if (entry && entry.digest === digest) {
      try {
        for (const output of entry.outputs) {
          const info = await stat(path.join(this.outDir, output.file));
          if (info.size !== output.bytes) throw new Error('size changed');
        }
        for (const output of entry.outputs) this.produced.set(output.file, output.bytes);
        this.usedKeys.add(key);
        this.stats.reused += 1;
        return { digest, outputs: entry.outputs.map((output) => this.redescribe(output)) };
      } catch {
        // Missing or changed file: draw again.
      }
    }
    return { digest, outputs: null };
  }

  remember(key, digest, outputs) {
    this.index.set(key, { digest, outputs: outputs.map(({ url, ...rest }) => rest) });
    this.usedKeys.add(key);
  }

  /**
   * Draws one picture and stores its variants.
   * outputs: [{ size: [w, h], format: 'jpeg'|'webp'|'png', quality, place }]
   * place: { root, dir } (file named by its SHA-256) or { root, path } (fixed name).
   */
  async image({ key, draw, design, outputs }) {
    const [designW, designH] = design;
    const sized = outputs.map((o) => ({ ...o, width: this.scaled(o.size[0]), height: this.scaled(o.size[1]) }));
    const master = sized.reduce((a, b) => (b.width * b.height > a.width * a.height ? b : a));
    const svg = draw({ width: master.width, height: master.height, designW, designH });
    const recipe = { svg, outputs: sized.map(({ width, height, format, quality, place }) => ({ width, height, format, quality, place })) };
    const hit = await this.cached(key, recipe);
    if (hit.outputs) return hit.outputs;
    const buffers = await this.renderer.render(key, svg, sized.map(({ width, height, format, quality }) => ({ width, height, format, quality })));
    const results = [];
    for (let i = 0; i < sized.length; i += 1) {
      const o = sized[i];
      const buffer = buffers[i];
      const digest = sha256(buffer);
      const { root, name } = this.placeOf(o.place, digest, EXT[o.format]);
      await this.writeFile(this.fileFor(root, name), buffer);
      results.push(this.describe(root, name, { width: o.width, height: o.height, bytes: buffer.length, sha256: digest, format: o.format }));
    }
    this.stats.rendered += 1;
    this.remember(key, hit.digest, results);
    return results;
  }

  /** Rasterises an SVG into a JPEG buffer without storing it (pages of PDF files). */
  async jpegBuffer(key, svg, width, height, quality = 80) {
    const [buffer] = await this.renderer.render(key, svg, [{ width, height, format: 'jpeg', quality }]);
    return buffer;
  }

  close() {
    this.renderer.close();
  }

  videoArgs({ input, width, height, seconds, fps }) {
    const band = Math.max(4, Math.round(width / 6));
    const bar = Math.max(2, Math.round(height / 100));
    const { crf } = this.videoPreset;
    return [
      '-hide_banner', '-loglevel', 'error', '-nostdin', '-y',
      '-loop', '1', '-framerate', String(fps), '-t', String(seconds), '-i', input,
      '-f', 'lavfi', '-i', `color=c=white:s=${band}x${height}:r=${fps}:d=${seconds}`,
      '-f', 'lavfi', '-i', `color=c=white:s=${width}x${bar}:r=${fps}:d=${seconds}`,
      '-filter_complex_threads', '1',
      '-filter_complex',
      `[0:v]scale=${width}:${height},setsar=1[bg];[1:v]format=rgba,colorchannelmixer=aa=0.2[band];[2:v]format=rgba,colorchannelmixer=aa=0.85[bar];`
        + `[bg][band]overlay=x='-w+(W+w)*t/${seconds}':y=0:eval=frame[a];[a][bar]overlay=x='-W+W*t/${seconds}':y=H-h:eval=frame,format=yuv420p[v]`,
      '-map', '[v]', '-t', String(seconds),
      '-c:v', 'libx264', '-preset', 'veryfast', '-crf', String(crf), '-profile:v', 'main', '-threads', '1',
      '-g', String(fps * 2), '-keyint_min', String(fps * 2), '-sc_threshold', '0',
      '-fflags', '+bitexact', '-flags:v', '+bitexact', '-map_metadata', '-1',
    ];
  }

  /**
   * A short H.264 film drawn over its poster. With `hls`, the film is cut into
   * an HLS playlist and segments under hls.dir; otherwise one MP4 at mp4Path.
   */
  async video({ key, poster, seconds, width, height, mp4Path = null, hls = null }) {
    const fps = this.videoPreset.fps;
    const w = this.scaled(width, { even: true });
    const h = this.scaled(height, { even: true });
    const posterResult = (await this.image({
      key: `${key}:poster`,
      draw: poster.draw,
      design: [width, height],
      outputs: [{ size: [width, height], format: 'jpeg', quality: 82, place: { root: 'cdn', path: poster.path } }],
    }))[0];
    const recipe = { poster: posterResult.sha256, seconds, fps, w, h, crf: this.videoPreset.crf, mp4Path, hls };
    const hit = await this.cached(key, recipe);
    if (hit.outputs) return { poster: posterResult, outputs: hit.outputs, width: w, height: h, seconds };
    return this.videoPool(async () => {
      const input = path.join(this.outDir, posterResult.file);
      const tmpDir = path.join(this.cacheDir, 'tmp', `${createHash('sha1').update(key).digest('hex')}-${process.pid}`);
      await rm(tmpDir, { recursive: true, force: true });
      await mkdir(tmpDir, { recursive: true });
      const results = [];
      try {
        const base = this.videoArgs({ input, width: w, height: h, seconds, fps });
        if (hls) {
          await runProcess('ffmpeg', [
            ...base,
            '-f', 'hls', '-hls_time', String(hls.segmentSeconds), '-hls_playlist_type', 'vod',
            '-hls_flags', 'independent_segments', '-hls_segment_type', 'mpegts',
            '-hls_segment_filename', path.join(tmpDir, 'segment_%03d.ts'),
            path.join(tmpDir, 'index.m3u8'),
          ]);
          const names = (await readdir(tmpDir)).sort();
          for (const name of names) {
            const data = await readFile(path.join(tmpDir, name));
            const urlName = `${hls.dir}/${name}`;
            const file = this.fileFor('vod', urlName);
            await this.writeFile(file, data);
            results.push(this.describe('vod', urlName, { bytes: data.length, sha256: sha256(data), role: name.endsWith('.m3u8') ? 'playlist' : 'segment' }));
          }
        } else {
          const tmpFile = path.join(tmpDir, 'master.mp4');
          await runProcess('ffmpeg', [...base, '-movflags', '+faststart', tmpFile]);
          const data = await readFile(tmpFile);
          const file = this.fileFor('cdn', mp4Path);
          await this.writeFile(file, data);
          results.push(this.describe('cdn', mp4Path, { bytes: data.length, sha256: sha256(data), role: 'video' }));
        }
      } finally {
        await rm(tmpDir, { recursive: true, force: true });
      }
      this.stats.videos += 1;
      this.remember(key, hit.digest, results);
      return { poster: posterResult, outputs: results, width: w, height: h, seconds };
    });
  }

  /** A PDF whose pages are drawn pictures. place: { root, path }. */
  async pdf({ key, title, pages, place }) {
    const svgs = pages.map((page) => {
      const w = this.scaled(page.design[0]);
      const h = this.scaled(page.design[1]);
      return { svg: page.draw({ width: w, height: h, designW: page.design[0], designH: page.design[1] }), design: page.design, width: w, height: h };
    });
    const recipe = { title, pages: svgs, place };
    const hit = await this.cached(key, recipe);
    if (hit.outputs) return hit.outputs[0];
    const images = await Promise.all(svgs.map(({ svg, width, height }, i) => this.jpegBuffer(`${key}:${i}`, svg, width, height, 78)));
    const doc = await PDFDocument.create({ updateMetadata: false });
    const fixed = new Date('2026-08-04T00:00:00Z');
    doc.setTitle(title);
    doc.setAuthor('尼芙拉家居');
    doc.setCreator('NIVRA content publisher');
    doc.setProducer('NIVRA content publisher');
    doc.setCreationDate(fixed);
    doc.setModificationDate(fixed);
    for (let i = 0; i < images.length; i += 1) {
      const [dw, dh] = svgs[i].design;
      // Pages are drawn at 150 dots per inch.
      const page = doc.addPage([(dw * 72) / 150, (dh * 72) / 150]);
      // pdf-lib reads the JPEG through `.buffer` from offset 0, so it needs an array of its own
      // (small Node buffers are slices of a shared pool).
      const jpg = await doc.embedJpg(new Uint8Array(images[i]));
      page.drawImage(jpg, { x: 0, y: 0, width: page.getWidth(), height: page.getHeight() });
    }
    const bytes = Buffer.from(await doc.save({ useObjectStreams: false }));
    const file = this.fileFor(place.root, place.path);
    await this.writeFile(file, bytes);
    const result = this.describe(place.root, place.path, { bytes: bytes.length, sha256: sha256(bytes), pageCount: images.length });
    this.remember(key, hit.digest, [result]);
    return result;
  }

  /** Stores a JSON value under a root; returns its description. */
  async json(root, name, value, { pretty = true } = {}) {
    const text = `${pretty ? JSON.stringify(value, null, 2) : JSON.stringify(value)}\n`;
    const file = this.fileFor(root, name);
    await this.writeFile(file, text);
    return this.describe(root, name, { bytes: Buffer.byteLength(text), sha256: sha256(text) });
  }
}
