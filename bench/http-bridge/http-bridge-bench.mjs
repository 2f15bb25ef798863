// HTTP bridge throughput: a large response read by the page through the bridge, next to the
// same download by libcurl alone; the host's peak memory for two body sizes, which should not
// grow with the body; and the time of one small request after another through the bridge, next
// to the web view's own fetch of the same URL. Run with: e2e/lib/display.sh node bench/http-bridge/http-bridge-bench.mjs
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot, startHost, sleep } from '../../e2e/lib/host.mjs';
import { demoProfile, startHttpsStub } from '../../e2e/lib/cdn-stub.mjs';

const MiB = 1024 * 1024;
const CDN = demoProfile.origins.contentCdn;
const chunk = Buffer.alloc(MiB, 0x5a);
const SMALL_BYTES = 16 * 1024;
// The connections (client ports) the small requests came on, by the way they were sent.
const smallConnections = { bridge: new Set(), direct: new Set() };
const server = await startHttpsStub(CDN, (req, res) => {
  const via = /via=(\w+)/.exec(req.url)?.[1];
  if (via in smallConnections) smallConnections[via].add(req.socket.remotePort);
  const bytes = /bytes=(\d+)/.exec(req.url);
  const size = bytes ? Number(bytes[1]) : Number(/size=(\d+)/.exec(req.url)?.[1] ?? 0) * MiB;
  res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': String(size),
    'Access-Control-Allow-Origin': '*',
  });
  let sent = 0;
  const pump = () => {
    while (sent < size) {
      const piece = size - sent >= chunk.length ? chunk : chunk.subarray(0, size - sent);
      sent += piece.length;
      if (!res.write(piece)) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
});

const reference = join(repoRoot, 'build', 'bench', 'curl-reference');
execFileSync('mkdir', ['-p', join(repoRoot, 'build', 'bench')]);
execFileSync('cc', ['-O2', '-o', reference, join(import.meta.dirname, 'curl_reference.c'), '-lcurl']);
const cert = join(repoRoot, 'build/demo-certs/demo-cert.pem');

function rssKiB(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

async function throughBridge(sizeMiB) {
  const dir = mkdtempSync(join(tmpdir(), 'nivra-bench-'));
  const probe = join(dir, 'probe.js');
  writeFileSync(probe, readFileSync(join(import.meta.dirname, 'probe.js'), 'utf8')
    .replaceAll('BODY_URL', JSON.stringify(`${CDN}/nivra/app-content/bench.bin?size=${sizeMiB}`))
    .replaceAll('SMALL_URL', JSON.stringify(`${CDN}/nivra/app-content/small.bin?bytes=${SMALL_BYTES}`))
    .replaceAll('SMALL_BYTES', String(SMALL_BYTES)));
  const host = startHost({ probeScript: probe });
  let peak = 0;
  let baseline = 0;
  try {
    while (!host.probeResult()) {
      const rss = rssKiB(host.child.pid);
      if (!baseline && rss) baseline = rss;
      peak = Math.max(peak, rss);
      await sleep(20);
      if (host.child.exitCode !== null) throw new Error(host.stderr);
    }
    return { ...host.probeResult(), peakMiB: peak / 1024 };
  } finally {
    await host.stop();
  }
}

const curlRuns = [];
for (let i = 0; i < 3; i++) {
  // Asynchronously: the stub server runs in this process.
  const { stdout } = await promisify(execFile)(reference, [`${CDN}/nivra/app-content/bench.bin?size=64`, cert]);
  const [bytes, seconds] = stdout.trim().split(' ').map(Number);
  curlRuns.push(bytes / MiB / seconds);
}
const bridge64 = await throughBridge(64);
const bridge16 = await throughBridge(16);
server.close();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const curlRate = median(curlRuns);
const rate = (bytes, seconds) => bytes / MiB / seconds;
const bridgeRate = rate(bridge64.total, bridge64.seconds);
const directRate = rate(bridge64.directTotal, bridge64.directSeconds);
console.log(`HTTP bridge benchmark (64 MiB over HTTPS on loopback; bodies handed over as: ${bridge64.transport})`);
console.log(`libcurl alone            ${curlRate.toFixed(1).padStart(8)} MiB/s`);
console.log(`bridge into the page     ${bridgeRate.toFixed(1).padStart(8)} MiB/s   (hostAwareFetch, ${bridge64.total} bytes in ${bridge64.pieces} pieces)`);
console.log(`  body URL of the scheme ${rate(bridge64.schemeTotal, bridge64.schemeSeconds).toFixed(1).padStart(8)} MiB/s   (the fallback)`);
console.log(`web view's own fetch     ${directRate.toFixed(1).padStart(8)} MiB/s   (same URL, no bridge)`);
console.log(`ratio bridge/web view    ${(bridgeRate / directRate).toFixed(2)}x (goal >= 1)`);
console.log(`ratio bridge/libcurl     ${(bridgeRate / curlRate).toFixed(2)}x (stretch goal >= 0.50)`);
const ms = (x) => `${x.toFixed(1).padStart(6)} ms`;
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.ceil(xs.length * 0.95) - 1];
const smallBridge = median(bridge64.smallBridge);
const smallDirect = median(bridge64.smallDirect);
console.log(`small requests in a row (${SMALL_BYTES / 1024} KiB, ${bridge64.smallBridge.length} each), median / p95 per request:`);
console.log(`  bridge (hostAwareFetch)  ${ms(smallBridge)} / ${ms(p95(bridge64.smallBridge))}   first ${ms(bridge64.smallBridge[0])}`);
console.log(`  web view's own fetch     ${ms(smallDirect)} / ${ms(p95(bridge64.smallDirect))}   first ${ms(bridge64.smallDirect[0])}`);
console.log(`  ratio bridge/web view    ${(smallBridge / smallDirect).toFixed(2)}x`);
console.log(`  connections for the small requests of both host runs (2 x ${bridge64.smallBridge.length} each way): ` +
  `bridge ${smallConnections.bridge.size}, web view ${smallConnections.direct.size}`);
console.log(`host peak RSS: ${bridge16.peakMiB.toFixed(1)} MiB with a 16 MiB body, ${bridge64.peakMiB.toFixed(1)} MiB with a 64 MiB body`);
