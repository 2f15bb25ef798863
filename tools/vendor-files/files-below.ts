// Lists the files a vendor plugin copies out of an installed package.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';

/** Every file below `directory`, as sorted slash-separated paths relative to it. */
export function filesBelow(directory: string, prefix = ''): string[] {
  const files: string[] = [];
  for (const entry of readdirSync(directory, { withFileTypes: true })) {
    const path = prefix === '' ? entry.name : `${prefix}/${entry.name}`;
    if (entry.isDirectory()) files.push(...filesBelow(join(directory, entry.name), path));
    else if (entry.isFile()) files.push(path);
  }
  return files.sort();
}
