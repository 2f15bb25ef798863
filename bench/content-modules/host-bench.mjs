// Content-module benchmark in the real host: a case-gallery module of about 40 MiB served by the
// demo backend, loaded by the page's content-module client through the HTTP bridge and kept in the
// host store. Prints the cold load, the time to data from the stored copy after a restart, the
// background revalidation that downloads a newly published revision, and the peak resident memory
// (VmHWM) of the web process in each phase.
//
// Needs: a test build of the host (build/test/host/nivra-desktop) whose UI exposes
// `getContentModuleClient` on `window.__nivraE2E`, the demo server (build/server-only), and a
// display (e2e/lib/display.sh). The module's data is a JSON file, for example the case-gallery
// catalogue written by the demo content generator's --scale option.
//
// Run from the repository root:
//   e2e/lib/display.sh node bench/content-modules/host-bench.mjs --data FILE
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { repoRoot, sleep, startHost } from '../../e2e/lib/host.mjs';

const MiB = 1024 * 1024;
const dataIndex = process.argv.indexOf('--data');
const dataFile = dataIndex >= 0 ? process.argv[dataIndex + 1] : undefined;
if (!dataFile) {
  console.error('usage: node bench/content-modules/host-bench.mjs --data FILE (a JSON document of up to 40 MiB)');
  process.exit(2);
}
const server = join(repoRoot, 'build', 'server-only', 'nivra-demo-server');
const profile = JSON.parse(readFileSync(join(repoRoot, 'config', 'profiles', 'demo.json'), 'utf8'));

const work = mkdtempSync(join(tmpdir(), 'nivra-content-bench-'));
const content = join(work, 'content');
mkdirSync(join(content, 'modules', 'public'), { recursive: true });
copyFileSync(dataFile, join(content, 'modules', 'public', 'case-gallery.json'));
writeFileSync(
  join(content, 'modules', 'index.json'),
  JSON.stringify({ modules: [{ key: 'case-gallery', scopes: { public: 'public/case-gallery.json' }, itemCount: 1 }] }),
);
const adminToken = randomBytes(16).toString('hex');
const adminPort = 4090;

function probeFile(phase) {
  const file = join(work, `${phase}.js`);
  writeFileSync(file, readFileSync(join(import.meta.dirname, 'host-probe.js'), 'utf8').replaceAll('PHASE', JSON.stringify(phase)));
  return file;
}

/** Peak resident memory (VmHWM) of the host's web processes, in MiB. */
function webProcessPeakMiB(hostPid) {
  let peak = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      if (!/^Name:\s+WebKitWebProces/m.test(status)) continue;
      if (Number(/^PPid:\s+(\d+)/m.exec(status)?.[1]) !== hostPid) continue;
      peak = Math.max(peak, Number(/^VmHWM:\s+(\d+)/m.exec(status)?.[1] ?? 0) / 1024);
    } catch {}
  }
  return peak;
}

async function runPhase(phase, home) {
  const host = startHost({ probeScript: probeFile(phase), home });
  let peak = 0;
  try {
    const result = await host.waitFor(() => {
      peak = Math.max(peak, webProcessPeakMiB(host.child.pid));
      return host.probeResult();
    }, `the ${phase} probe`, 180000);
    return { ...result, webPeakMiB: Math.max(peak, webProcessPeakMiB(host.child.pid)) };
  } finally {
    await host.stop();
  }
}

const demo = spawn(server, ['--profile', join(repoRoot, 'config', 'profiles', 'demo.json'), '--content', content,
  '--admin-token', adminToken, '--admin-port', String(adminPort)], { cwd: repoRoot, stdio: ['ignore', 'pipe', 'pipe'] });
let demoOutput = '';
demo.stdout.on('data', (chunk) => (demoOutput += chunk));
demo.stderr.on('data', (chunk) => (demoOutput += chunk));
try {
  const started = Date.now();
  while (!demoOutput.includes('[ready]')) {
    if (demo.exitCode !== null || Date.now() - started > 20000) throw new Error(`the demo server did not start (the demo profile's ports must be free):\n${demoOutput}`);
    await sleep(50);
  }
  const home = join(work, 'home');
  const seed = await runPhase('seed', home);
  if (seed.source !== 'network') throw new Error(`the first load answered from ${seed.source}`);

  const published = await fetch(`http://127.0.0.1:${adminPort}/admin/content/modules/case-gallery/publish`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${adminToken}`, 'Content-Type': 'application/json' },
    body: '{"scope":"public"}',
  });
  if (!published.ok) throw new Error(`publishing a new revision failed with ${published.status}`);

  const stored = await runPhase('stored', home);
  console.log(`content-module client in the real host, case-gallery data of ${(statSync(dataFile).size / MiB).toFixed(1)} MiB (app API ${profile.origins.appApi})`);
  console.log(`  cold load (bridge download, parse, host store)   ${seed.coldMs.toFixed(0)} ms   web process peak ${seed.webPeakMiB.toFixed(0)} MiB`);
  console.log(`  time to data from the stored copy (restart)      ${stored.fromStoredMs.toFixed(0)} ms   (${stored.source})`);
  console.log(`  background revalidation, new revision            ${stored.revalidationMs.toFixed(0)} ms   (${stored.revalidation})`);
  console.log(`  web process peak in the restarted run            ${stored.webPeakMiB.toFixed(0)} MiB`);
} finally {
  demo.kill('SIGTERM');
  await new Promise((resolve) => (demo.exitCode !== null ? resolve() : demo.once('exit', resolve)));
  rmSync(work, { recursive: true, force: true });
}
