// Starts the real host binary for end-to-end tests and watches its output.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const repoRoot = resolve(import.meta.dirname, '..', '..');
// Test builds carry the probe hook; NIVRA_HOST_BUILD picks another build tree (default build/test).
export const hostBinary = join(repoRoot, 'build', process.env.NIVRA_HOST_BUILD ?? 'test', 'host', 'nivra-desktop');
export const artifactsDir = join(repoRoot, 'build', 'e2e-artifacts');

// `home` keeps the user's folders across runs (for restart tests); by default each run gets
// a fresh one that is removed when the host stops.
// `steps` lets the test run scripts in the page one after another with `host.step(body)`.
// `binary` runs another copy of the host (an installed copy that an update may replace).
export function startHost({ probeScript, env = {}, home: givenHome, steps = false, binary = hostBinary } = {}) {
  const home = givenHome ?? mkdtempSync(join(tmpdir(), 'nivra-e2e-'));
  const stepDir = steps ? mkdtempSync(join(tmpdir(), 'nivra-steps-')) : null;
  let stepCount = 0;
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      ...(probeScript ? { NIVRA_TEST_PROBE_SCRIPT: probeScript } : {}),
      ...(stepDir ? { NIVRA_TEST_PROBE_DIR: stepDir } : {}),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const host = {
    child,
    stdout: '',
    stderr: '',
    startedAt: Date.now(),
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await Promise.race([new Promise((r) => child.once('exit', r)), sleep(3000)]);
        if (child.exitCode === null) child.kill('SIGKILL');
      }
      // The web view's helper processes may still write into the home for a moment after the
      // host has exited; removing it is retried while it is not empty yet.
      if (!givenHome) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      if (stepDir) rmSync(stepDir, { recursive: true, force: true });
    },
    async waitFor(predicate, what, timeoutMs = 20000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        const value = predicate();
        if (value) return value;
        if (child.exitCode !== null) throw new Error(`host exited (${child.exitCode}) while waiting for ${what}\n${host.stderr}`);
        await sleep(50);
      }
      throw new Error(`timed out waiting for ${what}\nstdout:\n${host.stdout}\nstderr:\n${host.stderr}`);
    },
    // Runs `body` (the body of an async function) in the main window; resolves with its result.
    async step(body, what = 'a page step', timeoutMs = 60000) {
      const n = ++stepCount;
      writeStepFile(stepDir, n, body);
      const tag = `[test-probe ${n}]`;
      // Only whole lines: a long result can arrive in several pieces, and its first piece alone
      // is not JSON yet.
      const line = await host.waitFor(
        () => completeLines(host.stdout).find((l) => l.startsWith(tag) || l.startsWith(`[test-probe ${n}-error]`)),
        what,
        timeoutMs,
      );
      if (!line.startsWith(tag)) throw new Error(`${what}: ${line}`);
      return JSON.parse(line.slice(tag.length + 1));
    },
    probeResult() {
      const line = host.stdout.split('\n').find((l) => l.startsWith('[test-probe'));
      if (!line) return undefined;
      if (line.startsWith('[test-probe-error]')) throw new Error(line);
      return JSON.parse(line.slice('[test-probe] '.length));
    },
  };
  child.stdout.on('data', (d) => (host.stdout += d));
  child.stderr.on('data', (d) => (host.stderr += d));
  return host;
}

// Puts step `n` where the host's probe looks for it. The host reads a step as soon as its file
// exists, so the file appears whole (written aside, then renamed): a half-written one would run
// as a shorter script, say an empty one that answers null.
function writeStepFile(folder, n, text) {
  const file = join(folder, `${n}.js`);
  writeFileSync(`${file}.part`, text);
  renameSync(`${file}.part`, file);
}

// Runs `body` (an async function body) in the portal window `label` through the test build's
// portal probe; resolves with its result, or with { missing: true } when there is no such window.
// A page that navigates away while the body runs ends the call; the body then runs again in the
// new page (the sign-in page hands over to the editor, for example).
export function portalProbe(host, folder) {
  let count = 0;
  return async (label, body, what = `a step in ${label}`, timeoutMs = 30000, waitForWindow = timeoutMs > 30000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const n = ++count;
      writeStepFile(folder, n, `// ${label}\n${body}`);
      const line = await host.waitFor(
        () => completeLines(host.stdout).find((l) => l.startsWith(`[portal-probe ${n}]`) || l.startsWith(`[portal-probe ${n}-error]`)),
        what,
        Math.max(1000, deadline - Date.now()),
      );
      if (line.startsWith(`[portal-probe ${n}-error] no window`)) {
        if (!waitForWindow || Date.now() >= deadline) return { missing: true };
        await sleep(200);
        continue;
      }
      if (line.includes('no longer reachable') && Date.now() < deadline) continue;
      if (line.startsWith(`[portal-probe ${n}-error]`)) throw new Error(`${what}: ${line}`);
      return JSON.parse(line.slice(`[portal-probe ${n}] `.length));
    }
  };
}

// The lines of `text` that have their line break already (the text after the last one may still grow).
export function completeLines(text) {
  return text.split('\n').slice(0, -1);
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Visible top-level windows of a process: [{id, name, width, height, x, y}].
export function visibleWindows(pid) {
  let ids = [];
  try {
    ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], { encoding: 'utf8' })
      .split('\n').filter(Boolean);
  } catch {
    return [];
  }
  return ids.flatMap((id) => {
    // A window can vanish between the search and the queries (the splash closing).
    try {
      return [describeWindow(id)];
    } catch {
      return [];
    }
  });
}

// Waits for a visible window whose title matches `namePattern` and returns its id. Polls rather
// than using `xdotool search --sync`: a search walks every window and fails outright with
// BadWindow when another window is destroyed meanwhile (a splash or a dialog closing).
export async function findWindow(namePattern, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', namePattern], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
        .split('\n').filter(Boolean);
      if (ids.length) return ids[ids.length - 1];
    } catch {
      // nothing found yet, or a window vanished during the search
    }
    if (Date.now() > deadline) throw new Error(`no visible window named ${namePattern} within ${timeoutMs} ms`);
    await sleep(100);
  }
}

function describeWindow(id) {
  {
    const name = execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim();
    const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8' });
    const value = (key) => Number(new RegExp(`^${key}=(\\d+)`, 'm').exec(geometry)?.[1] ?? NaN);
    return { id, name, width: value('WIDTH'), height: value('HEIGHT'), x: value('X'), y: value('Y') };
  }
}

export function screenshot(file) {
  execFileSync('import', ['-window', 'root', file]);
}

// Page code that resolves once the page shows its current state: the images in view have
// loaded, the finite animations and transitions (a theme switch, a fade-in) have ended, and two
// more frames have been drawn. Gives up after `timeoutMs` (a stuck image must not hang a test;
// whatever the test checks next still fails on its own).
export const painted = (timeoutMs = 5000) => `
  await Promise.race([new Promise((r) => setTimeout(r, ${timeoutMs})), (async () => {
    const inView = (e) => { const b = e.getBoundingClientRect(); return b.bottom > 0 && b.right > 0 && b.top < innerHeight && b.left < innerWidth; };
    await Promise.all([...document.images].filter(inView).map((i) => i.decode().catch(() => {})));
    const finite = (a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity;
    await Promise.all(document.getAnimations().filter(finite).map((a) => a.finished.catch(() => {})));
  })()]);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`;

// A screenshot of the screen once the main window shows the page's current state (see `painted`);
// the short wait after it lets the window present the web view's last frame.
export async function screenshotWhenPainted(host, file) {
  await host.step(`${painted()} return true;`, 'the page to paint');
  await sleep(150);
  screenshot(file);
}
