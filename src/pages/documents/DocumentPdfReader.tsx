// A PDF document, public from the content CDN or a protected private asset, shown one page at a
// time on a canvas. The renderer is loaded on first use; its loading task is destroyed when the
// reader closes, and a page still being drawn is cancelled when another page is asked for.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { CONTENT_PDF_MAX_BYTES, fetchPrivateContentAsset, fetchPublicContentPDF } from '../../services/contentAssets';
import { loadPdfjs, markPdfStage, pdfOpeningParameters, sharedPdfWorker, type Pdfjs } from './pdfjsLoader';

export const PDF_TEXT = {
  loading: '正在读取资料…',
  loadFailed: '资料暂时无法读取，请返回资料中心重试。',
  pageFailed: '这一页暂时无法显示。',
  previous: '上一页',
  next: '下一页',
} as const;

/** Without a measured place: the widest drawing of a page, in canvas pixels, and the largest scale used to reach it. */
const TARGET_PAGE_WIDTH = 1200;
const MAX_RENDER_SCALE = 2;
/** The canvas keeps this much room around it inside the stage (its CSS limits). */
const SHEET_MARGIN = 24;
/** A fitted page is drawn at most this many device pixels per point. */
const MAX_FITTED_SCALE = 4;

export type PdfSource = { assetId: string } | { publicUrl: string };

export type DocumentPdfReaderProps = PdfSource & {
  /** Zero-based page asked for by the address. */
  initialPage?: number | null;
};

type PdfDocument = Awaited<ReturnType<Pdfjs['getDocument']>['promise']>;
type LoadState = { status: 'loading' } | { status: 'failed' } | { status: 'ready'; pdf: PdfDocument };

export interface Size {
  width: number;
  height: number;
}

/**
 * The scale a page is drawn at. Fitted into the place it is shown in, in device pixels, so the
 * canvas is shown at its own size (drawing more pixels than the screen shows only costs time,
 * in pdf.js and again in every repaint that scales the canvas down). Before the place is laid
 * out: the page's width brought to 1,200 pixels, at most doubled.
 */
export function pdfRenderScale(page: Size, place: Size | null, pixelRatio = 1): number {
  if (page.width <= 0 || page.height <= 0) return 1;
  if (!place || place.width <= 0 || place.height <= 0) return Math.min(MAX_RENDER_SCALE, TARGET_PAGE_WIDTH / page.width);
  const fitted = Math.min(place.width / page.width, place.height / page.height) * (pixelRatio > 0 ? pixelRatio : 1);
  return Math.min(MAX_FITTED_SCALE, fitted);
}

/** Where a page can be shown: the frame less the sheet's margin, whole CSS pixels; null before layout. */
function placeOf(frame: HTMLElement | null): Size | null {
  if (!frame) return null;
  const box = frame.getBoundingClientRect();
  const place = { width: Math.floor(box.width) - SHEET_MARGIN, height: Math.floor(box.height) - SHEET_MARGIN };
  return place.width > 0 && place.height > 0 ? place : null;
}

/** The file's bytes, from the public CDN or through the protected asset's download ticket. */
async function pdfBytes(source: PdfSource): Promise<Uint8Array> {
  const blob =
    'assetId' in source
      ? await fetchPrivateContentAsset(source.assetId, 'application/pdf', CONTENT_PDF_MAX_BYTES)
      : await fetchPublicContentPDF(source.publicUrl);
  return new Uint8Array(await blob.arrayBuffer());
}

function isCancelledRender(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'RenderingCancelledException';
}

function usePdfDocument(sourceKey: string, source: PdfSource): LoadState {
  const [state, setState] = useState<LoadState>({ status: 'loading' });
  const latest = useRef(source);
  latest.current = source;
  // Started before the reader's first frame is painted, not after it: the download is the longest
  // stage of an opening, and that frame can take tens of milliseconds to paint.
  useLayoutEffect(() => {
    let active = true;
    let task: ReturnType<Pdfjs['getDocument']> | null = null;
    setState({ status: 'loading' });
    markPdfStage('open');
    // The renderer loads while the file downloads.
    Promise.all([
      pdfBytes(latest.current).then((data) => {
        markPdfStage('bytes');
        return data;
      }),
      loadPdfjs().then((pdfjs) => {
        markPdfStage('renderer');
        // The worker starts while the file is still downloading.
        sharedPdfWorker(pdfjs);
        return pdfjs;
      }),
    ])
      .then(([data, pdfjs]) => {
        if (!active) return null;
        task = pdfjs.getDocument(pdfOpeningParameters(pdfjs.version, data, sharedPdfWorker(pdfjs)));
        return task.promise;
      })
      .then(
        (pdf) => {
          markPdfStage('document');
          if (active && pdf) setState({ status: 'ready', pdf });
        },
        () => active && setState({ status: 'failed' }),
      );
    return () => {
      active = false;
      void task?.destroy().catch(() => {});
    };
  }, [sourceKey]);
  return state;
}

export function DocumentPdfReader(props: DocumentPdfReaderProps) {
  const sourceKey = 'assetId' in props ? `asset:${props.assetId}` : `url:${props.publicUrl}`;
  const state = usePdfDocument(sourceKey, props);
  if (state.status === 'failed') {
    return (
      <div className="document-reader__notice" role="alert">
        <p>{PDF_TEXT.loadFailed}</p>
      </div>
    );
  }
  if (state.status === 'loading') {
    return (
      <div className="pdf-reader pdf-reader--loading" role="status">
        <p>{PDF_TEXT.loading}</p>
      </div>
    );
  }
  return <PdfPages key={sourceKey} pdf={state.pdf} initialPage={props.initialPage ?? null} />;
}

type PageState = 'rendering' | 'ready' | 'failed';

/** One page being drawn on a canvas of its own for a given place. */
interface PageDrawing {
  page: number;
  place: string;
  /** The canvas once the page is drawn; rejects when the drawing fails or is cancelled. */
  done: Promise<HTMLCanvasElement>;
  cancel: () => void;
}

function drawPage(pdf: PdfDocument, page: number, place: Size | null): PageDrawing {
  let cancelled = false;
  let renderTask: { cancel: () => void; promise: Promise<void> } | null = null;
  const done = pdf.getPage(page).then((proxy) => {
    if (cancelled) throw Object.assign(new Error('cancelled'), { name: 'RenderingCancelledException' });
    const viewport = proxy.getViewport({ scale: pdfRenderScale(proxy.getViewport({ scale: 1 }), place, window.devicePixelRatio) });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    canvas.className = 'pdf-reader__canvas';
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `第 ${page} 页`);
    renderTask = proxy.render({ canvas, viewport });
    return renderTask.promise.then(() => canvas);
  });
  // A drawing made ahead may be cancelled before anyone waits for it.
  done.catch(() => {});
  return {
    page,
    place: JSON.stringify(place),
    done,
    cancel: () => {
      cancelled = true;
      renderTask?.cancel();
    },
  };
}

/** Calls `run` in a task after the next frame has been painted. */
function afterNextPaint(run: () => void): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0);
    return;
  }
  requestAnimationFrame(() => setTimeout(run, 0));
}

function PdfPages({ pdf, initialPage }: { pdf: PdfDocument; initialPage: number | null }) {
  const count = pdf.numPages;
  const [page, setPage] = useState(() => Math.min(count, Math.max(1, (initialPage ?? 0) + 1)));
  const [pageState, setPageState] = useState<PageState>('rendering');
  const frame = useRef<HTMLDivElement>(null);
  // The place the page was last drawn for; a window resized past it draws the page again.
  const drawnFor = useRef<string>('');
  const [resized, setResized] = useState(0);
  // The next page, drawn ahead once the shown one is complete, so turning forward only swaps canvases.
  const ahead = useRef<PageDrawing | null>(null);
  useEffect(() => {
    const element = frame.current;
    if (!element || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => {
      const place = placeOf(element);
      if (place && JSON.stringify(place) !== drawnFor.current) setResized((value) => value + 1);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  useEffect(
    () => () => {
      ahead.current?.cancel();
      ahead.current = null;
    },
    [],
  );

  // Each page is drawn on a canvas of its own that replaces the shown one when it is complete,
  // so a page turn never shows an empty sheet. The drawing starts before the frame that shows the
  // empty stage is painted (the stage is laid out by then, so its place can be measured).
  useLayoutEffect(() => {
    let active = true;
    setPageState('rendering');
    markPdfStage('turn');
    const place = placeOf(frame.current);
    drawnFor.current = JSON.stringify(place);
    let drawing: PageDrawing;
    const ready = ahead.current;
    ahead.current = null;
    if (ready && ready.page === page && ready.place === drawnFor.current) {
      drawing = ready;
    } else {
      ready?.cancel();
      drawing = drawPage(pdf, page, place);
    }
    drawing.done
      .then((canvas) => {
        if (!active || !frame.current) return;
        frame.current.replaceChildren(canvas);
        frame.current.dataset.renderedPage = String(page);
        markPdfStage('drawn');
        setPageState('ready');
        // The next page is drawn once this one is on screen: drawn at once, its work on the main
        // thread would hold back the frame that shows this page.
        if (page < count) {
          const next = page + 1;
          afterNextPaint(() => {
            if (active) ahead.current = drawPage(pdf, next, place);
          });
        }
      })
      .catch((error: unknown) => {
        if (!active || isCancelledRender(error)) return;
        // The previous page must not stand in for the one that failed.
        frame.current?.replaceChildren();
        if (frame.current) delete frame.current.dataset.renderedPage;
        setPageState('failed');
      });
    return () => {
      active = false;
      drawing.cancel();
    };
  }, [pdf, page, count, resized]);

  const go = useCallback((delta: number) => setPage((current) => Math.min(count, Math.max(1, current + delta))), [count]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      if (event.key === 'ArrowLeft' || event.key === 'PageUp') go(-1);
      else if (event.key === 'ArrowRight' || event.key === 'PageDown') go(1);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [go]);

  return (
    <div className="pdf-reader">
      <div className="pdf-reader__stage" aria-busy={pageState === 'rendering'}>
        <div className="pdf-reader__frame" ref={frame} data-testid="pdf-page" data-page-state={pageState} />
        {pageState === 'failed' ? (
          <p className="pdf-reader__page-failure" role="alert">
            {PDF_TEXT.pageFailed}
          </p>
        ) : null}
      </div>
      <nav className="pdf-reader__controls" aria-label="翻页">
        <button type="button" className="button-secondary documents-button" onClick={() => go(-1)} disabled={page <= 1}>
          <ChevronLeft size={16} aria-hidden="true" />
          {PDF_TEXT.previous}
        </button>
        <p className="pdf-reader__position" aria-live="polite">
          第 {page} / {count} 页
        </p>
        <button type="button" className="button-secondary documents-button" onClick={() => go(1)} disabled={page >= count}>
          {PDF_TEXT.next}
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      </nav>
    </div>
  );
}
