// Ships the PDF renderer's resources with the UI: the worker of the legacy build, the packed
// character maps, the standard fonts and the WebAssembly image decoders are copied from
// node_modules/pdfjs-dist into vendor/pdfjs-dist/<installed version>/ of every build, where the
// document reader points the library. The development server answers the same paths from
// node_modules, so nothing generated is kept in the repository.
import { createReadStream, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import type { Plugin } from 'vite';
import { filesBelow } from '../vendor-files/files-below.ts';

/** The folders of the package the reader loads at run time, and the worker. */
const SHIPPED = ['cmaps', 'standard_fonts', 'wasm'] as const;
const WORKER = { from: 'legacy/build/pdf.worker.min.mjs', to: 'pdf.worker.min.mjs' } as const;

const CONTENT_TYPES: Record<string, string> = {
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

/** Every shipped file: its path below the vendor folder and where it lies in the package. */
export function pdfjsVendorFiles(packageRoot: string): Array<{ path: string; source: string }> {
  const files: Array<{ path: string; source: string }> = [{ path: WORKER.to, source: join(packageRoot, WORKER.from) }];
  for (const folder of SHIPPED) {
    for (const file of filesBelow(join(packageRoot, folder))) files.push({ path: `${folder}/${file}`, source: join(packageRoot, folder, file) });
  }
  return files;
}

export function pdfjsVendorPlugin(repositoryRoot: string): Plugin {
  const packageRoot = join(repositoryRoot, 'node_modules', 'pdfjs-dist');
  const { version } = JSON.parse(readFileSync(join(packageRoot, 'package.json'), 'utf8')) as { version: string };
  const prefix = `vendor/pdfjs-dist/${version}/`;
  return {
    name: 'nivra-pdfjs-vendor-files',
    generateBundle() {
      for (const file of pdfjsVendorFiles(packageRoot)) {
        this.emitFile({ type: 'asset', fileName: prefix + file.path, source: readFileSync(file.source) });
      }
    },
    configureServer(server) {
      const shipped = new Map(pdfjsVendorFiles(packageRoot).map((file) => [`/${prefix}${file.path}`, file.source]));
      server.middlewares.use((request, response, next) => {
        const path = (request.url ?? '').split(/[?#]/, 1)[0] ?? '';
        const source = shipped.get(path);
        if (!source) {
          next();
          return;
        }
        response.setHeader('Content-Type', CONTENT_TYPES[extname(source)] ?? 'application/octet-stream');
        createReadStream(source).pipe(response);
      });
    },
  };
}
