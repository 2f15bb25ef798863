// Shared helpers of the generator tests: paths, file access and the URL rules
// of the showroom, written independently of the generator's own code.
import { createHash } from 'node:crypto';
import { execFile } from 'node:child_process';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

export const TOOL_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const REPO_ROOT = path.resolve(TOOL_DIR, '..', '..');
export const GENERATOR = path.join(TOOL_DIR, 'generate.mjs');

const exec = promisify(execFile);

/** Runs the generator; resolves to its console output, rejects with it on failure. */
export async function runGenerator(args) {
  try {
    const { stdout, stderr } = await exec(process.execPath, [GENERATOR, ...args], { maxBuffer: 16 * 1024 * 1024 });
    return stdout + stderr;
  } catch (error) {
    const err = new Error(`generator failed (${error.code}): ${error.stdout}${error.stderr}`);
    err.code = error.code;
    err.output = `${error.stdout}${error.stderr}`;
    throw err;
  }
}

export async function readJson(file) {
  return JSON.parse(await readFile(file, 'utf8'));
}

export async function profileOrigins(name) {
  return (await readJson(path.join(REPO_ROOT, 'config', 'profiles', `${name}.json`))).origins;
}

export async function sha256File(file) {
  return createHash('sha256').update(await readFile(file)).digest('hex');
}

export async function listFiles(dir, base = dir, out = []) {
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) await listFiles(full, base, out);
    else out.push(path.relative(base, full).split(path.sep).join('/'));
  }
  return out;
}

/** Local file behind a URL of the content CDN (or the video host) in an output folder. */
export function fileForUrl(outDir, origins, url) {
  const parsed = new URL(url);
  const root = parsed.origin === new URL(origins.contentCdn).origin ? 'cdn' : parsed.origin === new URL(origins.videoOnDemand).origin ? 'vod' : null;
  if (!root) throw new Error(`URL on an unexpected origin: ${url}`);
  return path.join(outDir, root, ...decodeURIComponent(parsed.pathname).split('/').filter(Boolean));
}

function commonParts(url) {
  return url.username === '' && url.password === '' && url.hash === '' && !url.pathname.endsWith('/');
}

function onCdn(url, origins) {
  return url.protocol === 'https:' && url.origin === new URL(origins.contentCdn).origin;
}

/** Trusted resource URL of a kind (path prefix), or the shared public media folder. */
export function isTrustedResource(raw, origins, prefix) {
  let url;
  try {
    url = new URL(String(raw).trim());
  } catch {
    return false;
  }
  return onCdn(url, origins) && commonParts(url)
    && (url.pathname.startsWith(prefix) || url.pathname.startsWith('/nivra/app-content/media/public/'));
}

/** A file whose name is its own SHA-256 in a folder named by the digest's first two digits. */
export async function isContentNamed(file) {
  const name = path.basename(file);
  const digest = name.slice(0, name.indexOf('.'));
  return /^[0-9a-f]{64}$/.test(digest) && path.basename(path.dirname(file)) === digest.slice(0, 2) && (await sha256File(file)) === digest;
}

export const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
