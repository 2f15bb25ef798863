// Start-up benchmark: time from process start to the main window revealed, and the memory
// (PSS of the process and its web processes) once revealed; the host next to a minimal
// one-window WebKitGTK program of our own (the floor). Prints medians and ratios.
// Run with: e2e/lib/display.sh node bench/startup/startup-bench.mjs [runs] [other-host-binary]
// A second host binary (say, a copy of the build before a change) is measured in the same
// rounds, so a change is compared with its base under the same load.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot, visibleWindows, sleep } from '../../e2e/lib/host.mjs';

const runs = Number(process.argv[2] ?? 5);
const host = join(repoRoot, 'build', 'release', 'host', 'nivra-desktop');
const reference = join(repoRoot, 'build', 'bench', 'startup-reference');
const other = process.argv[3];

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
  let firstWindowMs;
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    const windows = visibleWindows(child.pid);
    const elapsedMs = Number(process.hrtime.bigint() - started) / 1e6;
    if (firstWindowMs === undefined && windows.length) firstWindowMs = elapsedMs;
    if (isRevealed(windows)) {
      revealedMs = elapsedMs;
      break;
    }
    await sleep(10);
  }
  await sleep(2000); // settle before reading memory
  const pss = pssKiB(child.pid);
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  rmSync(home, { recursive: true, force: true });
  return { revealedMs, firstWindowMs, pssMiB: pss / 1024 };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const hostRevealed = (ws) => ws.length === 1 && ws[0].width >= 1440;
const results = { host: [], reference: [], other: [] };
for (let i = 0; i < runs; i++) {
  results.host.push(await measure(host, hostRevealed));
  if (other) results.other.push(await measure(other, hostRevealed));
  results.reference.push(await measure(reference, (ws) => ws.some((w) => w.name === 'reference')));
}
const row = (name, xs) => ({
  name,
  timeMs: median(xs.map((x) => x.revealedMs)),
  pssMiB: median(xs.map((x) => x.pssMiB)),
});
const h = row('nivra-desktop', results.host);
const o = other ? row('other host binary', results.other) : undefined;
const r = row('reference (one WebKitGTK window)', results.reference);
console.log(`start-up benchmark, medians of ${runs} runs (GSK_RENDERER=${process.env.GSK_RENDERER ?? 'default'})`);
for (const x of [h, o, r].filter(Boolean)) console.log(`${x.name.padEnd(34)} reveal ${x.timeMs.toFixed(0).padStart(6)} ms   PSS ${x.pssMiB.toFixed(1).padStart(7)} MiB`);
// The fastest runs move least with the load of a shared machine: a second view of the same runs.
const fastest = (xs) => Math.min(...xs.map((x) => x.revealedMs));
for (const [label, x, xs] of [['host', h, results.host], ['other', o, results.other]].filter(([, x]) => x)) {
  console.log(`ratio ${label}/reference: time ${(x.timeMs / r.timeMs).toFixed(2)}x (goal <= 1.30), memory ${(x.pssMiB / r.pssMiB).toFixed(2)}x (goal <= 1.15)`);
  console.log(`fastest runs: ${label} ${fastest(xs).toFixed(0)} ms, reference ${fastest(results.reference).toFixed(0)} ms, ratio ${(fastest(xs) / fastest(results.reference)).toFixed(2)}x`);
}
const times = (xs) => xs.map((x) => x.revealedMs.toFixed(0)).join(' ');
console.log(`all reveal times: host ${times(results.host)};${other ? ` other ${times(results.other)};` : ''} reference ${times(results.reference)}`);
// The first visible window: the splash for the hosts, the revealed window for the reference.
console.log(`first window shown (median): host ${median(results.host.map((x) => x.firstWindowMs)).toFixed(0)} ms${other ? `, other ${median(results.other.map((x) => x.firstWindowMs)).toFixed(0)} ms` : ''}`);
