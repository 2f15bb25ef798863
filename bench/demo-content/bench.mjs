#!/usr/bin/env node
// Figures of the demo content generator: a full default run from an empty
// folder, a second run on the finished folder, and the JSON-only scale
// catalogues with their sizes and parse times. Prints figures; asserts nothing.
//
//   node bench/demo-content/bench.mjs [--skip-full] [--scale N]
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { loadavg, tmpdir, cpus } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const generator = path.join(repoRoot, 'tools', 'demo-content', 'generate.mjs');
const args = process.argv.slice(2);
const skipFull = args.includes('--skip-full');
const scaleIndex = args.indexOf('--scale');
const scale = scaleIndex >= 0 ? Number(args[scaleIndex + 1]) : 100000;

function timed(argv) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(process.execPath, [generator, ...argv], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.on('close', (code) => {
      const seconds = Number(process.hrtime.bigint() - started) / 1e9;
      if (code === 0) resolve({ seconds, out: out.trim() });
      else reject(new Error(`generator exited with ${code}: ${out}`));
    });
  });
}

const mb = (bytes) => (bytes / 1048576).toFixed(1);
const root = await mkdtemp(path.join(tmpdir(), 'nivra-demo-bench-'));
const out = path.join(root, 'out');
const ui = path.join(root, 'ui');
console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
try {
  if (!skipFull) {
    const full = await timed(['--out', out, '--ui-root', ui, '--force']);
    const summary = JSON.parse(await readFile(path.join(out, 'summary.json'), 'utf8'));
    console.log(`full default run: ${full.seconds.toFixed(1)} s, ${summary.files} files, ${mb(summary.bytes.total)} MB`
      + ` (cdn ${mb(summary.bytes.cdn)} MB, vod ${mb(summary.bytes.vod)} MB, private ${mb(summary.bytes.private)} MB, modules ${mb(summary.bytes.modules)} MB)`);
    const again = await timed(['--out', out, '--ui-root', ui]);
    console.log(`second run on the finished folder: ${again.seconds.toFixed(2)} s`);
  }
  const scaled = await timed(['--out', out, '--scale', String(scale), '--scale-out', path.join(root, 'scale')]);
  const summary = JSON.parse(await readFile(path.join(root, 'scale', 'summary.json'), 'utf8'));
  console.log(`scale ${scale}: ${scaled.seconds.toFixed(1)} s, ${summary.counts.galleryImages} gallery pictures in ${summary.counts.galleryCategories} categories,`
    + ` ${summary.counts.products} products, ${summary.counts.caseVideos} case videos, ${mb(summary.bytes.total)} MB of JSON`);
  for (const key of ['case-gallery', 'products', 'case-videos']) {
    const text = await readFile(path.join(root, 'scale', 'modules', 'public', `${key}.json`), 'utf8');
    const started = process.hrtime.bigint();
    JSON.parse(text);
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    console.log(`  ${key}: ${mb(Buffer.byteLength(text))} MB, JSON.parse ${ms.toFixed(0)} ms`);
  }
} finally {
  await rm(root, { recursive: true, force: true });
}
