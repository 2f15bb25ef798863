// Starts the demo backend for end-to-end tests and reads its console (SMS codes).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { get } from 'node:https';
import { join } from 'node:path';
import { repoRoot, sleep } from './host.mjs';

// `args`: further command-line options (for example `--updates DIR`).
// `startTimeoutMs`: a backend serving the large --scale content reads and indexes about 100 MB
// before it is ready, which takes 14 s on an idle two-core machine and longer under load.
export async function startDemoServer({ accessTtl, smsInterval, content = 'build/demo-content', args: extraArgs = [], startTimeoutMs = 20000 } = {}) {
  const binary = join(repoRoot, 'build', process.env.NIVRA_HOST_BUILD ?? 'test', 'server', 'nivra-demo-server');
  const args = ['--profile', 'config/profiles/demo.json', '--content', content,
    '--cert', 'build/demo-certs/demo-cert.pem', '--key', 'build/demo-certs/demo-key.pem',
    '--admin-token', 'e2e-admin-token'];
  if (accessTtl) args.push('--access-ttl', String(accessTtl));
  if (smsInterval) args.push('--sms-interval', String(smsInterval));
  args.push(...extraArgs);
  const child = spawn(binary, args, { cwd: repoRoot, stdio: ['ignore', 'pipe', 'pipe'] });
  const server = {
    child,
    output: '',
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await Promise.race([new Promise((r) => child.once('exit', r)), sleep(5000)]);
      if (child.exitCode === null) child.kill('SIGKILL');
    },
    async smsCode(mobile, after = 0, timeoutMs = 15000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        const codes = [...server.output.slice(after).matchAll(new RegExp(`\\[sms\\] ${mobile} code (\\d+)`, 'g'))];
        if (codes.length) return codes.at(-1)[1];
        await sleep(100);
      }
      throw new Error(`no SMS code for ${mobile}\n${server.output}`);
    },
    async admin(path, body = {}) {
      const response = await fetch(`http://127.0.0.1:4090${path}`, {
        method: 'POST',
        headers: { Authorization: 'Bearer e2e-admin-token', 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
      return { status: response.status, body: await response.text() };
    },
  };
  child.stdout.on('data', (d) => (server.output += d));
  child.stderr.on('data', (d) => (server.output += d));
  const deadline = Date.now() + startTimeoutMs;
  while (!/\[ready\]/.test(server.output)) {
    if (child.exitCode !== null || Date.now() > deadline) throw new Error(`demo server did not start\n${server.output}`);
    await sleep(100);
  }
  return server;
}

// The body of a file the demo backend (or its content CDN) serves over TLS with the demo certificate.
export function fetchBytes(url) {
  return new Promise((resolve, reject) => {
    get(url, { ca: readFileSync(join(repoRoot, 'build/demo-certs/demo-cert.pem')) }, (res) => {
      if (res.statusCode !== 200) return reject(new Error(`${url}: ${res.statusCode}`));
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve(Buffer.concat(chunks)));
    }).on('error', reject);
  });
}
