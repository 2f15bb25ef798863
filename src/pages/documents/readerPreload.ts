// What the reader needs before it can show a document, started when the pointer or the keyboard
// reaches the document's row in the library: the reader's code and, for a PDF, the renderer with
// its worker. Without it the first opening of a session waits for both (over a second in the
// desktop host); each is loaded once and kept, so later calls cost nothing.

import type { ManagedDocument } from '../../content/documents';
import { loadPdfjs, sharedPdfWorker } from './pdfjsLoader';

let readerCode: Promise<unknown> | null = null;

export function prepareReader(document: ManagedDocument): void {
  readerCode ??= import('../DocumentReaderPage').catch(() => {
    // Loaded again when the reader opens; a failure shows there.
    readerCode = null;
  });
  if (document.source.type === 'publicAsset' || document.source.type === 'privateAsset') {
    loadPdfjs().then(sharedPdfWorker, () => {});
  }
}
