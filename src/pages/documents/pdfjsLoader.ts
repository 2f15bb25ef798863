// The PDF renderer, loaded on first use as a code unit of its own. Its worker, character maps,
// standard fonts and WebAssembly decoders are served with the UI under
// "/vendor/pdfjs-dist/<version>/" (the build copies them there from the installed package), so
// the renderer needs nothing outside the UI's own origin.

export type Pdfjs = typeof import('pdfjs-dist/legacy/build/pdf.mjs');
type PdfWorker = InstanceType<Pdfjs['PDFWorker']>;
type DocumentInitParameters = Exclude<Parameters<Pdfjs['getDocument']>[0], string | URL | ArrayBuffer | Uint8Array>;

export function pdfjsResourceBase(version: string): string {
  return `/vendor/pdfjs-dist/${version}/`;
}

let loading: Promise<Pdfjs> | null = null;

/** The renderer, with its worker set; a failed load is tried again on the next call. */
export function loadPdfjs(): Promise<Pdfjs> {
  loading ??= import('pdfjs-dist/legacy/build/pdf.mjs').then(
    (pdfjs) => {
      pdfjs.GlobalWorkerOptions.workerSrc = `${pdfjsResourceBase(pdfjs.version)}pdf.worker.min.mjs`;
      return pdfjs;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

let worker: PdfWorker | null = null;

/**
 * One worker for every file opened: its script (over a megabyte) is fetched, compiled and started
 * once, not on every opening. A document closing only ends its own part in the worker.
 */
export function sharedPdfWorker(pdfjs: Pdfjs): PdfWorker {
  if (!worker || worker.destroyed) worker = new pdfjs.PDFWorker();
  return worker;
}

/** Time stamps of the reader's stages ("pdf-reader:<stage>", the latest of each kept) for the benchmark. */
export function markPdfStage(stage: 'open' | 'bytes' | 'renderer' | 'document' | 'turn' | 'drawn'): void {
  const name = `pdf-reader:${stage}`;
  try {
    performance.clearMarks(name);
    performance.mark(name);
  } catch {
    // Timing marks are an aid only.
  }
}

/**
 * Opening parameters for a file already in memory: packed character maps, standard fonts and
 * WebAssembly from the served folder, read by the page itself (the worker fetches nothing).
 */
export function pdfOpeningParameters(version: string, data: Uint8Array, pdfWorker?: PdfWorker): DocumentInitParameters {
  const base = pdfjsResourceBase(version);
  return {
    data,
    ...(pdfWorker ? { worker: pdfWorker } : {}),
    cMapUrl: `${base}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${base}standard_fonts/`,
    wasmUrl: `${base}wasm/`,
    useWorkerFetch: false,
    enableXfa: false,
  };
}
