// Start-up benchmark: time from process start to the main window revealed, and the memory
// (PSS of the process and its web processes) once revealed; the host next to a minimal
// one-window WebKitGTK program of our own (the floor). Prints medians and ratios.
// Run with: e2e/lib/display.sh node bench/startup/startup-bench.mjs [runs]
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot, visibleWindows, sleep } from '../../e2e/lib/host.mjs';

const runs = Number(process.argv[2] ?? 5);
const host = join(repoRoot, 'build', 'release', 'host', 'nivra-desktop');
const reference = join(repoRoot, 'build', 'bench', 'startup-reference');

execFileSync('mkdir', ['-p', join(repoRoot, 'build', 'bench')]);
const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gtk4', 'webkitgtk-6.0'], { encoding: 'utf8' }).trim().split(/\s+/);
execFileSync('cc', ['-O2', '-o', reference, join(import.meta.dirname, 'reference.c'), ...flags]);

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${entry}/status`, 'utf8'))[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const out = [pid];
  for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? []));
  return out;
}

function pssKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      total += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]);
    } catch {}
  }
  return total;
}

async function measure(binary, isRevealed) {
  const home = mkdtempSync(join(tmpdir(), 'nivra-bench-'));
  const started = process.hrtime.bigint();
  const child = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'd'), XDG_CACHE_HOME: join(home, 'c') },
    stdio: 'ignore',
  });
  let revealedMs;
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    if (isRevealed(visibleWindows(child.pid))) {
      revealedMs = Number(process.hrtime.bigint() - started) / 1e6;
      break;
    }
    await sleep(10);
  }
  await sleep(2000); // settle before reading memory
  const pss = pssKiB(child.pid);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  rmSync(home, { recursive: true, force: true });
  return { revealedMs, pssMiB: pss / 1024 };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = { host: [], reference: [] };
for (let i = 0; i < runs; i++) {
  results.host.push(await measure(host, (ws) => ws.length === 1 && ws[0].width >= 1440));
  results.reference.push(await measure(reference, (ws) => ws.some((w) => w.name === 'reference')));
}
const row = (name, xs) => ({
  name,
  timeMs: median(xs.map((x) => x.revealedMs)),
  pssMiB: median(xs.map((x) => x.pssMiB)),
});
const h = row('nivra-desktop', results.host);
const r = row('reference (one WebKitGTK window)', results.reference);
console.log(`start-up benchmark, medians of ${runs} runs (GSK_RENDERER=${process.env.GSK_RENDERER ?? 'default'})`);
for (const x of [h, r]) console.log(`${x.name.padEnd(34)} reveal ${x.timeMs.toFixed(0).padStart(6)} ms   PSS ${x.pssMiB.toFixed(1).padStart(7)} MiB`);
console.log(`ratio host/reference: time ${(h.timeMs / r.timeMs).toFixed(2)}x (goal <= 1.30), memory ${(h.pssMiB / r.pssMiB).toFixed(2)}x (goal <= 1.15)`);
// The fastest runs move least with the load of a shared machine: a second view of the same runs.
const fastest = (xs) => Math.min(...xs.map((x) => x.revealedMs));
console.log(`fastest runs: host ${fastest(results.host).toFixed(0)} ms, reference ${fastest(results.reference).toFixed(0)} ms, ratio ${(fastest(results.host) / fastest(results.reference)).toFixed(2)}x`);
console.log(`all reveal times: host ${results.host.map((x) => x.revealedMs.toFixed(0)).join(' ')}; reference ${results.reference.map((x) => x.revealedMs.toFixed(0)).join(' ')}`);
