// Saving a large video: `download_video` in the real host (test build, the save dialog answered
// by its test hook) next to the curl command line writing the same body to the same folder, and
// the host's peak memory for two sizes, which should not grow with the file.
// Run with: e2e/lib/display.sh node bench/downloads/downloads-bench.mjs [sizeMiB=1024]
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot, sleep, startHost } from '../../e2e/lib/host.mjs';
import { demoProfile, startHttpsStub } from '../../e2e/lib/cdn-stub.mjs';

const MiB = 1024 * 1024;
const CDN = demoProfile.origins.contentCdn;
const sizeMiB = Number(process.argv[2] ?? 1024);
const cert = join(repoRoot, 'build/demo-certs/demo-cert.pem');
const run = promisify(execFile);

// The body is made while it is sent: an MP4 file type box, then filler, never stored anywhere.
const block = Buffer.alloc(MiB, 0x6d);
Buffer.from([0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0x69, 0x73, 0x6f, 0x6d]).copy(block);
const filler = Buffer.alloc(MiB, 0x6d);
const server = await startHttpsStub(CDN, (req, res) => {
  const size = Number(/size=(\d+)/.exec(req.url)?.[1] ?? 0) * MiB;
  res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': String(size) });
  let sent = 0;
  const pump = () => {
    while (sent < size) {
      const chunk = sent === 0 ? block : filler;
      sent += chunk.length;
      if (!res.write(chunk)) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
});

const folder = mkdtempSync(join(tmpdir(), 'nivra-downloads-bench-'));
const url = (size) => `${CDN}/nivra/videos/brand/bench/master.mp4?size=${size}`;

function status(pid, key) {
  try {
    return Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

async function withCurl(size, fsync) {
  const file = join(folder, 'curl.mp4');
  const started = process.hrtime.bigint();
  // Asynchronously: the stub server runs in this process.
  await run('curl', ['-sS', '--fail', '--cacert', cert, '-o', file, url(size)], { maxBuffer: MiB });
  if (fsync) await run('sync', [file]);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  const bytes = statSync(file).size;
  rmSync(file);
  return { bytes, seconds };
}

async function withHost(size) {
  const file = join(folder, 'host.mp4');
  const answer = join(folder, 'answer.txt');
  writeFileSync(answer, file);
  const probe = join(folder, 'probe.js');
  writeFileSync(probe, readFileSync(join(import.meta.dirname, 'probe.js'), 'utf8').replace('VIDEO_URL', JSON.stringify(url(size))));
  const host = startHost({ probeScript: probe, env: { NIVRA_TEST_SAVE_DIALOG_ANSWER: answer } });
  let before = 0;
  let peak = 0;
  try {
    while (!host.probeResult()) {
      if (host.child.exitCode !== null) throw new Error(host.stderr);
      const rss = status(host.child.pid, 'VmRSS');
      if (!host.stdout.includes('[test-save-dialog]')) before = rss;
      peak = Math.max(peak, rss);
      await sleep(20);
    }
    const result = host.probeResult();
    if (!result.ok) throw new Error(result.error);
    const bytes = statSync(file).size;
    rmSync(file);
    return { bytes, seconds: result.seconds, events: result.events, beforeMiB: before / 1024, peakMiB: peak / 1024 };
  } finally {
    await host.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rate = (r) => r.bytes / MiB / r.seconds;
try {
  const curl = [];
  const curlSync = [];
  const host = [];
  for (let i = 0; i < 3; i++) {
    curl.push(await withCurl(sizeMiB, false));
    curlSync.push(await withCurl(sizeMiB, true));
    host.push(await withHost(sizeMiB));
  }
  const small = await withHost(Math.max(1, Math.round(sizeMiB / 4)));
  const curlRate = median(curl.map(rate));
  const curlSyncRate = median(curlSync.map(rate));
  const hostRate = median(host.map(rate));
  const big = host.reduce((a, b) => (a.peakMiB > b.peakMiB ? a : b));
  console.log(`Saving a ${sizeMiB} MiB video over HTTPS on loopback into ${tmpdir()} (median of 3)`);
  console.log(`curl -o                     ${curlRate.toFixed(1).padStart(8)} MiB/s`);
  console.log(`curl -o, then fsync         ${curlSyncRate.toFixed(1).padStart(8)} MiB/s`);
  console.log(`download_video (host)       ${hostRate.toFixed(1).padStart(8)} MiB/s   (flushed to disk; ${host[0].events} progress events)`);
  console.log(`ratio host/curl             ${(hostRate / curlRate).toFixed(2)}x (goal >= 0.90); against curl with fsync ${(hostRate / curlSyncRate).toFixed(2)}x`);
  console.log(`host RSS before the download ${big.beforeMiB.toFixed(1)} MiB`);
  console.log(`host peak RSS: ${small.peakMiB.toFixed(1)} MiB with ${Math.round(small.bytes / MiB)} MiB, ${big.peakMiB.toFixed(1)} MiB with ${sizeMiB} MiB`);
} finally {
  server.close();
  rmSync(folder, { recursive: true, force: true });
}
