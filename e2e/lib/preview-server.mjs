// Serves a built UI folder over plain HTTP on a free loopback port: the UI as a browser
// preview, without the desktop host. Paths that name no file get index.html (the UI routes on
// the client); paths that would leave the folder are refused.
import { createServer } from 'node:http';
import { createReadStream, realpathSync, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';
import { repoRoot } from './host.mjs';

// The UI build of the test build tree (scripts/build.sh test; NIVRA_HOST_BUILD picks another tree).
export const testUiBuild = join(repoRoot, 'build', process.env.NIVRA_HOST_BUILD ?? 'test', 'ui-dist');

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.webp': 'image/webp',
  '.avif': 'image/avif',
  '.gif': 'image/gif',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.wasm': 'application/wasm',
  '.mp4': 'video/mp4',
  '.webm': 'video/webm',
};

function fileAt(path) {
  try {
    const stats = statSync(path);
    return stats.isFile() ? stats : null;
  } catch {
    return null;
  }
}

const inside = (base, path) => path === base || path.startsWith(base + sep);

export async function startPreviewServer({ root = testUiBuild } = {}) {
  if (!fileAt(join(resolve(root), 'index.html'))) {
    throw new Error(`no UI build at ${resolve(root)} (index.html missing): run scripts/build.sh test first`);
  }
  const base = realpathSync(root);

  const server = createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let path;
    try {
      path = decodeURIComponent(new URL(`http://preview${request.url}`).pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    // Resolving the decoded path folds "..", so a path outside the folder shows itself here;
    // the real path catches a link that leads out of it.
    const target = resolve(base, `.${path}`);
    let file = target;
    let stats = !path.includes('\0') && inside(base, target) ? fileAt(target) : null;
    if (path.includes('\0') || !inside(base, target) || (stats && !inside(base, realpathSync(target)))) {
      response.writeHead(403).end();
      return;
    }
    if (!stats) {
      // A missing file with an extension is a missing asset; anything else is a client route.
      if (extname(path) !== '') {
        response.writeHead(404).end();
        return;
      }
      file = join(base, 'index.html');
      stats = fileAt(file);
      if (!stats) {
        response.writeHead(500).end('index.html disappeared from the UI build');
        return;
      }
    }
    response.writeHead(200, {
      'Content-Type': CONTENT_TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
      'Content-Length': stats.size,
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
    });
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    createReadStream(file).on('error', () => response.destroy()).pipe(response);
  });

  await new Promise((resolveListen, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolveListen);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolveClose) => {
      server.closeAllConnections();
      server.close(() => resolveClose());
    }),
  };
}
