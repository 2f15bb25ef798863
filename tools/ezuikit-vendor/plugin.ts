// Ships the camera vendor's UIKit decoder files with the UI of builds that play cameras through
// the kit (production): node_modules/ezuikit-js/ezuikit_static is copied to
// vendor/ezuikit-js/<installed version>/ezuikit_static, the static path the page passes to the kit.
// Other builds play the demo backend's HLS streams and leave the 15 MB of decoders out.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';
import { filesBelow } from '../vendor-files/files-below.ts';

export function ezuikitVendorFiles(repositoryRoot: string, enabled: boolean): Plugin {
  return {
    name: 'nivra-ezuikit-vendor-files',
    generateBundle() {
      if (!enabled) return;
      const packageRoot = join(repositoryRoot, 'node_modules', 'ezuikit-js');
      const { version } = JSON.parse(readFileSync(join(packageRoot, 'package.json'), 'utf8')) as { version: string };
      const source = join(packageRoot, 'ezuikit_static');
      for (const file of filesBelow(source)) {
        this.emitFile({ type: 'asset', fileName: `vendor/ezuikit-js/${version}/ezuikit_static/${file}`, source: readFileSync(join(source, file)) });
      }
    },
  };
}
