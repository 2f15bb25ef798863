// A small HTTPS stand-in for the content CDN role, for host tests that need exact control
// over answers (slow, cut-off or counted requests).
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from './host.mjs';

export const demoProfile = JSON.parse(readFileSync(join(repoRoot, 'config/profiles/demo.json'), 'utf8'));

export async function startHttpsStub(origin, handler) {
  const server = createServer(
    {
      cert: readFileSync(join(repoRoot, 'build/demo-certs/demo-cert.pem')),
      key: readFileSync(join(repoRoot, 'build/demo-certs/demo-key.pem')),
    },
    handler,
  );
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(Number(new URL(origin).port), '127.0.0.1', resolve);
  });
  return server;
}
