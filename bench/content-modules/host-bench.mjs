// Content-module benchmark in the real host: a case-gallery module of about 40 MiB served by the
// demo backend, loaded by the page's content-module client through the HTTP bridge and kept in the
// host store. Prints the cold load, the time to data from the stored copy after a restart, the
// background revalidation that downloads a newly published revision, and the peak resident memory
// (VmHWM) of the web process in each phase; each round starts from an empty home folder. A third
// restart revalidates the then unchanged revision, and a last one times the parts of the
// stored-copy read on their own: the parsed read the client prefers (where the store offers
// it), the text read, parsing the text (the floor), and the earlier JSON reply beside them.
//
// Needs: a test build of the host and the demo server (build/test, or the tree named by
// NIVRA_HOST_BUILD) whose UI exposes `getContentModuleClient` on `window.__nivraE2E`, and a display
// (e2e/lib/display.sh). The module's data is a JSON file, for example the case-gallery catalogue
// written by the demo content generator's --scale option. The demo server takes the demo
// profile's fixed ports.
//
// Run from the repository root:
//   e2e/lib/display.sh node bench/content-modules/host-bench.mjs --data FILE [--rounds N]
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync, copyFileSync } from 'node:fs';
import { cpus, tmpdir, totalmem } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { repoRoot, sleep, startHost } from '../../e2e/lib/host.mjs';

const MiB = 1024 * 1024;
const argument = (name) => {
  const index = process.argv.indexOf(name);
  return index >= 0 ? process.argv[index + 1] : undefined;
};
const dataFile = argument('--data');
const rounds = Number(argument('--rounds') ?? 3);
if (!dataFile || !Number.isInteger(rounds) || rounds < 1) {
  console.error('usage: node bench/content-modules/host-bench.mjs --data FILE (a JSON document of up to 40 MiB) [--rounds N]');
  process.exit(2);
}
const server = join(repoRoot, 'build', process.env.NIVRA_HOST_BUILD ?? 'test', 'server', 'nivra-demo-server');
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

function processStatus(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
}

/** Whether `pid` runs below `ancestor` (web processes may sit below a sandbox launcher). */
function descendsFrom(pid, ancestor) {
  for (let current = pid, depth = 0; current > 1 && depth < 16; depth += 1) {
    current = Number(/^PPid:\s+(\d+)/m.exec(processStatus(current))?.[1] ?? 0);
    if (current === ancestor) return true;
  }
  return false;
}

/** Peak resident memory (VmHWM) of the host's web processes, in MiB. */
function webProcessPeakMiB(hostPid) {
  let peak = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const status = processStatus(entry);
    if (!/^Name:\s+WebKitWebProces/m.test(status) || !descendsFrom(Number(entry), hostPid)) continue;
    peak = Math.max(peak, Number(/^VmHWM:\s+(\d+)/m.exec(status)?.[1] ?? 0) / 1024);
  }
  return peak;
}

async function runPhase(phase, home) {
  const host = startHost({ probeScript: probeFile(phase), home });
  let peak = 0;
  let sampledAt = 0;
  try {
    // VmHWM is a high-water mark: an occasional sample (and one at the end) is enough.
    const result = await host.waitFor(() => {
      if (Date.now() - sampledAt > 1000) {
        sampledAt = Date.now();
        peak = Math.max(peak, webProcessPeakMiB(host.child.pid));
      }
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
  const figures = [];
  for (let round = 1; round <= rounds; round += 1) {
    const home = join(work, `home-${round}`);
    const seed = await runPhase('seed', home);
    if (seed.source !== 'network') throw new Error(`the first load answered from ${seed.source}`);

    const published = await fetch(`http://127.0.0.1:${adminPort}/admin/content/modules/case-gallery/publish`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${adminToken}`, 'Content-Type': 'application/json' },
      body: '{"scope":"public"}',
    });
    if (!published.ok) throw new Error(`publishing a new revision failed with ${published.status}`);

    const stored = await runPhase('stored', home);
    if (stored.source !== 'cache') throw new Error(`the restarted read answered from ${stored.source}, not the stored copy`);
    if (stored.revalidation !== 'updated') throw new Error(`the background revalidation ended with "${stored.revalidation}", not "updated"`);
    const unchanged = await runPhase('unchanged', home);
    if (unchanged.revalidation !== 'validated') throw new Error(`the unchanged revalidation ended with "${unchanged.revalidation}", not "validated"`);
    const read = await runPhase('read', home);
    rmSync(home, { recursive: true, force: true });
    figures.push({ seed, stored, unchanged, read });
    console.log(`  round ${round}: cold ${seed.coldMs.toFixed(0)} ms, from stored copy ${stored.fromStoredMs.toFixed(0)} ms `
      + `(parsed read ${read.parsedReadMs?.toFixed(0) ?? '-'} ms, store read ${read.storeReadMs.toFixed(0)} ms, earlier JSON read ${read.jsonReadMs.toFixed(0)} ms, parse ${read.parseMs.toFixed(0)} ms), `
      + `store write ${read.storeWriteMs.toFixed(0)} ms (earlier ${read.jsonWriteMs.toFixed(0)} ms), revalidation ${stored.revalidationMs.toFixed(0)} ms, `
      + `unchanged ${unchanged.revalidationMs.toFixed(0)} ms, web peak ${seed.webPeakMiB.toFixed(0)} / ${stored.webPeakMiB.toFixed(0)} MiB`);
  }

  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  };
  const figure = (pick) => {
    const values = figures.map(pick);
    return `${median(values).toFixed(0).padStart(6)}   (${values.map((v) => v.toFixed(0)).join(', ')})`;
  };
  console.log(`content-module client in the real host, case-gallery data of ${(statSync(dataFile).size / MiB).toFixed(1)} MiB (app API ${profile.origins.appApi})`);
  console.log(`machine: ${cpus()[0]?.model ?? 'unknown CPU'}, ${cpus().length} cores, ${(totalmem() / 1024 ** 3).toFixed(0)} GiB; stored record ${(figures[0].read.storedBytes / MiB).toFixed(1)} MiB; medians of ${rounds} rounds (each round)`);
  console.log(`  stored texts reach the page through: ${figures[0].read.transport}`);
  console.log(`  cold load (bridge download, parse, host store)  ms   ${figure((f) => f.seed.coldMs)}`);
  console.log(`  time to data from the stored copy (restart)     ms   ${figure((f) => f.stored.fromStoredMs)}`);
  const parsedReads = figures.every((f) => f.read.parsedReadMs !== undefined);
  if (parsedReads) console.log(`    stored value to parsed value (getJson)     ms   ${figure((f) => f.read.parsedReadMs)}`);
  console.log(`    its parts, timed apart: host store read     ms   ${figure((f) => f.read.storeReadMs)}`);
  console.log(`                            record JSON.parse   ms   ${figure((f) => f.read.parseMs)}`);
  console.log(`    the same read through the earlier JSON reply ms   ${figure((f) => f.read.jsonReadMs)}`);
  console.log(`  writing the record back (bytes, saved at once)  ms   ${figure((f) => f.read.storeWriteMs)}`);
  console.log(`    the same through JSON set, then save        ms   ${figure((f) => f.read.jsonWriteMs)}`);
  console.log(`  background revalidation, new revision           ms   ${figure((f) => f.stored.revalidationMs)}`);
  console.log(`  background revalidation, unchanged revision     ms   ${figure((f) => f.unchanged.revalidationMs)}`);
  console.log(`  web process peak, cold load                    MiB   ${figure((f) => f.seed.webPeakMiB)}`);
  console.log(`  web process peak, restart and revalidation     MiB   ${figure((f) => f.stored.webPeakMiB)}`);
  const ratio = (pick) => median(figures.map(pick)).toFixed(2);
  console.log('ratios (medians of the per-round ratios):');
  if (parsedReads) console.log(`  stored value to parsed data, parsed read / JSON.parse ${ratio((f) => f.read.parsedReadMs / f.read.parseMs)}x (goal <= 2)`);
  console.log(`  stored value to parsed data / JSON.parse alone       ${ratio((f) => (f.read.storeReadMs + f.read.parseMs) / f.read.parseMs)}x (text read, then parsed); earlier JSON reply ${ratio((f) => (f.read.jsonReadMs + f.read.parseMs) / f.read.parseMs)}x`);
  console.log(`  unchanged revalidation / cold load                   ${ratio((f) => f.unchanged.revalidationMs / f.seed.coldMs)}x (goal < 0.05)`);
  console.log(`  web process peak, restart and revalidation / 1068 MiB ${ratio((f) => f.stored.webPeakMiB / 1068)}x (goal <= 0.5)`);
} finally {
  demo.kill('SIGTERM');
  await new Promise((resolve) => (demo.exitCode !== null ? resolve() : demo.once('exit', resolve)));
  rmSync(work, { recursive: true, force: true });
}
