// The reader of a page bundle: one or two page images at a time, zoom and pan, film strip,
// progress bar, keys, reading progress per document, neighbours preloaded in the background.

import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { BookOpen, ChevronLeft, ChevronRight, Columns2, Maximize, RotateCw, ZoomIn, ZoomOut } from 'lucide-react';
import type { ManagedDocument, PageManifest } from '../../content/documents';
import { ProgressiveImage } from '../../components/media/ProgressiveImage';
import {
  bundleBaseUrl,
  clampPage,
  displayCount,
  displayIndex,
  fillPagePattern,
  pageForDisplayIndex,
  pageToSpread,
  shownImages,
  spreadImageNumbers,
  thumbnailNumber,
  twoDigits,
  type ReaderMode,
  type SpreadHalf,
} from './pageGeometry';
import { BUNDLE_TEXT, fetchPrivatePageImage, loadBundleManifest, readProgress, writeProgress } from './bundleSources';
import { DecodedImageCache, type DecodedImage, type PixelSize } from './decodedImages';

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;
const ZOOM_STEP = 0.25;
const WHEEL_ZOOM_STEP = 0.2;
const DOUBLE_CLICK_ZOOM = 2.2;
/** Windows at least this wide open in spread mode. */
const SPREAD_MODE_MIN_WIDTH = 940;
const PUBLIC_PRELOAD_SPREADS = 2;
const PRIVATE_PRELOAD_SPREADS = 1;
/** Spreads either side of the current one whose page images are kept decoded (a spread image is large). */
const DECODED_SPREADS = 1;
/** Pictures are prepared at their shown size this long after a turn (each takes tens of milliseconds). */
const PREPARE_AFTER_TURN_MS = 250;

export interface PageBundleReaderProps {
  document: ManagedDocument;
  remoteDocumentsBaseUrl: string;
  /** Zero-based page asked for by the address; wins over the stored progress. */
  initialPage: number | null;
}

/** Width ÷ height of the sheet that shows `images` side by side. */
function sheetRatioOf(manifest: PageManifest, images: readonly { half: SpreadHalf | null }[]): number {
  const pageRatio = images.some((image) => image.half !== null)
    ? manifest.spreadWidth / 2 / manifest.spreadHeight
    : manifest.spreadWidth / manifest.spreadHeight;
  return pageRatio * Math.max(1, images.length);
}

/** The device-pixel size of each frame of a sheet of `ratio` and `count` frames fitted into `stage` (CSS pixels). */
function sheetFrameSize(stage: { width: number; height: number }, ratio: number, count: number, pixelRatio: number): PixelSize {
  const sheetWidth = Math.min(stage.width, stage.height * ratio);
  const scale = pixelRatio > 0 ? pixelRatio : 1;
  return { width: Math.round((sheetWidth / Math.max(1, count)) * scale), height: Math.round((sheetWidth / ratio) * scale) };
}

function clampZoom(value: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(value * 100) / 100));
}

/**
 * The manifest of the document. A catalogue refresh hands over a new but equal document; the
 * manifest (and with it the images on screen) is only loaded again when its origin changed.
 */
function useManifest(document: ManagedDocument): { manifest: PageManifest | null; error: string | null } {
  const [state, setState] = useState<{ manifest: PageManifest | null; error: string | null }>({ manifest: null, error: null });
  const origin = JSON.stringify([document.id, document.access, document.source.localUrl ?? null, document.source.manifest ?? null]);
  const latest = useRef(document);
  latest.current = document;
  useEffect(() => {
    let active = true;
    setState({ manifest: null, error: null });
    loadBundleManifest(latest.current).then(
      (manifest) => active && setState({ manifest, error: null }),
      (error: unknown) => active && setState({ manifest: null, error: error instanceof Error ? error.message : BUNDLE_TEXT.manifestFailed }),
    );
    return () => {
      active = false;
    };
  }, [origin]);
  return state;
}

/**
 * Object URLs of the private page and thumbnail files of the spreads around `spread`; URLs of files
 * no longer needed are released when the spread changes, all of them when the reader closes.
 */
function usePrivateImages(document: ManagedDocument, manifest: PageManifest | null, spread: number) {
  const [urls, setUrls] = useState<ReadonlyMap<string, string>>(new Map());
  const [error, setError] = useState<string | null>(null);
  const held = useRef(new Map<string, string>());
  const isPrivate = Boolean(document.source.pageAssets && Object.keys(document.source.pageAssets).length > 0);
  // Equal asset maps from a refreshed catalogue keep the images already fetched.
  const assetsKey = JSON.stringify([document.source.pageAssets ?? null, document.source.thumbnailAssets ?? null]);
  const latest = useRef(document);
  latest.current = document;

  useEffect(() => {
    if (!isPrivate || !manifest) return;
    const { pageAssets, thumbnailAssets } = latest.current.source;
    let active = true;
    const wanted = new Map<string, string>();
    for (let offset = -PRIVATE_PRELOAD_SPREADS; offset <= PRIVATE_PRELOAD_SPREADS; offset += 1) {
      for (const number of spreadImageNumbers(manifest, spread + offset)) {
        const page = fillPagePattern(manifest.pagePattern, number);
        const thumb = fillPagePattern(manifest.thumbnailPattern, number);
        if (pageAssets?.[page]) wanted.set(`page:${page}`, pageAssets[page]);
        if (thumbnailAssets?.[thumb]) wanted.set(`thumb:${thumb}`, thumbnailAssets[thumb]);
      }
    }
    for (const [key, url] of held.current) {
      if (!wanted.has(key)) {
        URL.revokeObjectURL(url);
        held.current.delete(key);
      }
    }
    setUrls(new Map(held.current));
    for (const [key, assetId] of wanted) {
      if (held.current.has(key)) continue;
      fetchPrivatePageImage(assetId).then(
        (blob) => {
          if (!active) return;
          const url = URL.createObjectURL(blob);
          held.current.set(key, url);
          setUrls(new Map(held.current));
        },
        (failure: unknown) => active && setError(failure instanceof Error ? failure.message : BUNDLE_TEXT.privateImageFailed),
      );
    }
    return () => {
      active = false;
    };
  }, [isPrivate, manifest, spread, assetsKey]);

  useEffect(
    () => () => {
      for (const url of held.current.values()) URL.revokeObjectURL(url);
      held.current.clear();
    },
    [],
  );

  return { isPrivate, urls, error };
}

function BundleFailure({ message }: { message: string }) {
  return (
    <div className="document-reader__notice" role="alert">
      <h2>高清资料暂时无法读取</h2>
      <p>{message}</p>
      <button type="button" className="button-secondary documents-button" onClick={() => window.location.reload()}>
        <RotateCw size={16} aria-hidden="true" />
        重新载入
      </button>
    </div>
  );
}

export function PageBundleReader({ document, remoteDocumentsBaseUrl, initialPage }: PageBundleReaderProps) {
  const { manifest, error: manifestError } = useManifest(document);
  const [mode, setMode] = useState<ReaderMode>(() => (window.innerWidth >= SPREAD_MODE_MIN_WIDTH ? 'spread' : 'single'));
  const [rawPage, setPage] = useState(() => initialPage ?? readProgress(document.id) ?? 0);
  const [zoom, setZoom] = useState(1);
  const [pan, setPan] = useState({ x: 0, y: 0 });
  const drag = useRef<{ pointerId: number; startX: number; startY: number; panX: number; panY: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const readerRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<HTMLDivElement>(null);
  // The stage's size in CSS pixels: the page images are prepared at the size they are shown at.
  const [stageSize, setStageSize] = useState<{ width: number; height: number } | null>(null);

  const page = manifest ? clampPage(manifest, rawPage) : 0;
  const spread = manifest ? pageToSpread(manifest, page) : 0;
  const privateImages = usePrivateImages(document, manifest, spread);
  const base = privateImages.isPrivate ? '' : bundleBaseUrl(document.source, remoteDocumentsBaseUrl);

  const imageUrl = useCallback(
    (kind: 'page' | 'thumb', number: number): string | undefined => {
      if (!manifest) return undefined;
      const name = fillPagePattern(kind === 'page' ? manifest.pagePattern : manifest.thumbnailPattern, number);
      if (privateImages.isPrivate) return privateImages.urls.get(`${kind}:${name}`);
      return base === null ? undefined : base + name;
    },
    [manifest, privateImages.isPrivate, privateImages.urls, base],
  );

  // Reading progress: the clamped page, whenever it changes once the manifest is known.
  useEffect(() => {
    if (manifest) writeProgress(document.id, page);
  }, [manifest, document.id, page]);

  // The page images of the current spread and its neighbours, decoded ahead; a turn to a
  // neighbour swaps in an element that is ready to paint.
  const [decoded] = useState(() => new DecodedImageCache());
  const decodedUrls: string[] = [];
  if (manifest) {
    for (let offset = -DECODED_SPREADS; offset <= DECODED_SPREADS; offset += 1) {
      for (const number of spreadImageNumbers(manifest, spread + offset)) {
        const url = imageUrl('page', number);
        if (url) decodedUrls.push(url);
      }
    }
  }
  const decodedKey = decodedUrls.join('\n');
  useEffect(() => {
    decoded.keepOnly(decodedKey === '' ? [] : decodedKey.split('\n'));
  }, [decoded, decodedKey]);
  useEffect(() => () => decoded.keepOnly([]), [decoded]);

  // Public bundles: warm the HTTP cache with the files further out and the thumbnails.
  useEffect(() => {
    if (!manifest || privateImages.isPrivate || base === null) return;
    const images: HTMLImageElement[] = [];
    for (let offset = -PUBLIC_PRELOAD_SPREADS; offset <= PUBLIC_PRELOAD_SPREADS; offset += 1) {
      for (const number of spreadImageNumbers(manifest, spread + offset)) {
        const patterns = Math.abs(offset) <= DECODED_SPREADS ? [manifest.thumbnailPattern] : [manifest.pagePattern, manifest.thumbnailPattern];
        for (const pattern of patterns) {
          const image = new Image();
          image.decoding = 'async';
          image.src = base + fillPagePattern(pattern, number);
          images.push(image);
        }
      }
    }
    return () => {
      for (const image of images) image.src = '';
    };
  }, [manifest, privateImages.isPrivate, base, spread]);

  const count = manifest ? displayCount(manifest, mode) : 1;
  const index = manifest ? displayIndex(manifest, mode, page) : 0;

  const resetView = () => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
  };
  const goTo = useCallback(
    (target: number) => {
      if (!manifest) return;
      setPage(pageForDisplayIndex(manifest, mode, target));
      setZoom(1);
      setPan({ x: 0, y: 0 });
    },
    [manifest, mode],
  );
  // Steps from the latest page, so key presses quicker than a render are all counted.
  const stepBy = useCallback(
    (delta: number) => {
      if (!manifest) return;
      setPage((current) => pageForDisplayIndex(manifest, mode, displayIndex(manifest, mode, clampPage(manifest, current)) + delta));
      setZoom(1);
      setPan({ x: 0, y: 0 });
    },
    [manifest, mode],
  );
  const zoomBy = useCallback((step: number) => {
    setZoom((current) => {
      const next = clampZoom(current + step);
      if (next === 1) setPan({ x: 0, y: 0 });
      return next;
    });
  }, []);
  const toggleFullscreen = useCallback(() => {
    const element = readerRef.current;
    if (!element) return;
    if (window.document.fullscreenElement) void window.document.exitFullscreen?.().catch(() => {});
    else void element.requestFullscreen?.().catch(() => {});
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      if (event.altKey || event.ctrlKey || event.metaKey || target?.closest('input, textarea, select, [contenteditable="true"]')) return;
      switch (event.key) {
        case 'ArrowLeft':
        case 'PageUp':
          stepBy(-1);
          break;
        case 'ArrowRight':
        case 'PageDown':
          stepBy(1);
          break;
        case '+':
        case '=':
          zoomBy(ZOOM_STEP);
          break;
        case '-':
          zoomBy(-ZOOM_STEP);
          break;
        case 'f':
        case 'F':
          toggleFullscreen();
          break;
        default:
          return;
      }
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [stepBy, zoomBy, toggleFullscreen]);

  // Ctrl or Cmd with the wheel zooms; the listener must not be passive to keep the page still.
  useEffect(() => {
    const stage = stageRef.current;
    if (!stage) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      zoomBy(event.deltaY < 0 ? WHEEL_ZOOM_STEP : -WHEEL_ZOOM_STEP);
    };
    stage.addEventListener('wheel', onWheel, { passive: false });
    return () => stage.removeEventListener('wheel', onWheel);
  }, [zoomBy, manifest]);

  const images = useMemo(() => (manifest ? shownImages(manifest, mode, page) : []), [manifest, mode, page]);

  useEffect(() => {
    const stage = stageRef.current;
    if (!stage || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => {
      const next = { width: stage.clientWidth, height: stage.clientHeight };
      setStageSize((current) => (current && current.width === next.width && current.height === next.height ? current : next));
    });
    observer.observe(stage);
    return () => observer.disconnect();
  }, [manifest]);

  // Draws the shown spread's images, then the neighbours', at their shown size once each is
  // decoded, one image per task so a key press waits for one drawing at most.
  useEffect(() => {
    if (!manifest || !stageSize || stageSize.width <= 0 || stageSize.height <= 0) return;
    const jobs: { entry: DecodedImage; half: SpreadHalf | null; size: PixelSize }[] = [];
    // The shown spread first, then the kept neighbours, nearest first.
    const targets = [index];
    for (let distance = 1; distance <= DECODED_SPREADS; distance += 1) targets.push(index + distance, index - distance);
    for (const target of targets) {
      if (target < 0 || target >= count) continue;
      const shown = shownImages(manifest, mode, pageForDisplayIndex(manifest, mode, target));
      const size = sheetFrameSize(stageSize, sheetRatioOf(manifest, shown), shown.length, window.devicePixelRatio);
      for (const image of shown) {
        const url = imageUrl('page', image.number);
        if (url && decoded.has(url)) jobs.push({ entry: decoded.get(url), half: image.half, size });
      }
    }
    let active = true;
    let timer: number | undefined;
    const step = () => {
      timer = undefined;
      if (!active) return;
      const job = jobs.find((candidate) => candidate.entry.state === 'ready' && !candidate.entry.preparedCanvas(candidate.half, candidate.size));
      if (!job) return;
      if (!job.entry.prepare(job.half, job.size)) jobs.splice(jobs.indexOf(job), 1);
      schedule();
    };
    const schedule = (delay = 0) => {
      if (active && timer === undefined) timer = window.setTimeout(step, delay);
    };
    const stops = jobs.map((job) => job.entry.subscribe(() => schedule()));
    // Not before the turn's own frame is painted, nor between quick key presses.
    schedule(PREPARE_AFTER_TURN_MS);
    return () => {
      active = false;
      window.clearTimeout(timer);
      for (const stop of stops) stop();
    };
  }, [manifest, stageSize, mode, index, count, imageUrl, decoded, decodedKey]);

  if (manifestError) return <BundleFailure message={manifestError} />;
  if (privateImages.error) return <BundleFailure message={privateImages.error} />;
  if (!manifest) return <div className="document-reader__placeholder" aria-busy="true" aria-label="正在读取分页资料" />;
  if (base === null) return <BundleFailure message={BUNDLE_TEXT.unpublished} />;

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (zoom <= 1 || event.button !== 0) return;
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // A pointer that is no longer active cannot be captured; the drag still follows it here.
    }
    drag.current = { pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, panX: pan.x, panY: pan.y };
    setDragging(true);
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    setPan({ x: current.panX + event.clientX - current.startX, y: current.panY + event.clientY - current.startY });
  };
  const endDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId !== event.pointerId) return;
    drag.current = null;
    setDragging(false);
  };

  const sheetRatio = sheetRatioOf(manifest, images);
  const frameSize = stageSize ? sheetFrameSize(stageSize, sheetRatio, images.length, window.devicePixelRatio) : null;
  const position = `${twoDigits(index + 1)} / ${twoDigits(count)}`;

  return (
    <div className="bundle-reader" ref={readerRef}>
      <div className="bundle-reader__toolbar" role="toolbar" aria-label="阅读工具">
        <div className="bundle-reader__modes" role="group" aria-label="阅读方式">
          <button type="button" className="button-secondary documents-button" aria-pressed={mode === 'single'} onClick={() => { setMode('single'); resetView(); }}>
            <BookOpen size={16} aria-hidden="true" />
            单页
          </button>
          <button type="button" className="button-secondary documents-button" aria-pressed={mode === 'spread'} onClick={() => { setMode('spread'); resetView(); }}>
            <Columns2 size={16} aria-hidden="true" />
            双页
          </button>
        </div>
        <div className="bundle-reader__zoom">
          <button type="button" className="button-secondary documents-button" aria-label="缩小" disabled={zoom <= ZOOM_MIN} onClick={() => zoomBy(-ZOOM_STEP)}>
            <ZoomOut size={16} aria-hidden="true" />
          </button>
          <output className="bundle-reader__zoom-value" aria-label="缩放比例">{Math.round(zoom * 100)}%</output>
          <button type="button" className="button-secondary documents-button" aria-label="放大" disabled={zoom >= ZOOM_MAX} onClick={() => zoomBy(ZOOM_STEP)}>
            <ZoomIn size={16} aria-hidden="true" />
          </button>
          <button type="button" className="button-secondary documents-button" aria-label="全屏" onClick={toggleFullscreen}>
            <Maximize size={16} aria-hidden="true" />
          </button>
        </div>
        <p className="bundle-reader__position" aria-live="polite">
          {position}
        </p>
      </div>
      <div className="bundle-reader__viewport">
        <button type="button" className="bundle-reader__edge bundle-reader__edge--back" aria-label="上一页" disabled={index <= 0} onClick={() => goTo(index - 1)}>
          <ChevronLeft size={28} aria-hidden="true" />
        </button>
        <div
          className={`bundle-reader__stage${zoom > 1 ? ' bundle-reader__stage--zoomed' : ''}${dragging ? ' bundle-reader__stage--dragging' : ''}`}
          ref={stageRef}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endDrag}
          onPointerCancel={endDrag}
          onDoubleClick={() => {
            if (zoom === 1) setZoom(DOUBLE_CLICK_ZOOM);
            else resetView();
          }}
        >
          <div
            className="bundle-reader__sheet"
            style={{
              ['--sheet-ratio' as string]: String(sheetRatio),
              aspectRatio: String(sheetRatio),
              transform: `translate(${pan.x}px, ${pan.y}px) scale(${zoom})`,
            }}
            data-testid="bundle-sheet"
          >
            {images.map((image) => {
              const src = imageUrl('page', image.number);
              const label = mode === 'single' ? `第 ${page + 1} 页` : `第 ${index + 1} 个跨页`;
              const key = `${image.number}-${image.half ?? 'whole'}`;
              return src ? (
                <SheetImage key={key} entry={decoded.get(src)} alt={label} half={image.half} size={frameSize} />
              ) : (
                <div key={key} className="bundle-reader__frame">
                  <span className="bundle-reader__image-pending" aria-label={`${label}正在读取`} />
                </div>
              );
            })}
          </div>
        </div>
        <button type="button" className="bundle-reader__edge bundle-reader__edge--forward" aria-label="下一页" disabled={index >= count - 1} onClick={() => goTo(index + 1)}>
          <ChevronRight size={28} aria-hidden="true" />
        </button>
      </div>
      <div
        className="bundle-reader__progress"
        role="progressbar"
        aria-label="阅读进度"
        aria-valuemin={1}
        aria-valuemax={count}
        aria-valuenow={index + 1}
      >
        <span style={{ width: `${((index + 1) / count) * 100}%` }} />
      </div>
      <FilmStrip manifest={manifest} mode={mode} count={count} index={index} thumbnailUrl={imageUrl} onPick={goTo} />
    </div>
  );
}

/**
 * One page image of the sheet: the decoded element of its URL, moved into the frame (React renders
 * the frame only), so a turn to a picture decoded ahead paints in the next frame. Once the picture
 * is prepared at the frame's size, its canvas is shown over the element, which is then not painted
 * (unless the sheet is zoomed, where the full picture is sharper).
 */
function SheetImage({ entry, alt, half, size }: { entry: DecodedImage; alt: string; half: SpreadHalf | null; size: PixelSize | null }) {
  const version = useSyncExternalStore(entry.subscribe, entry.getVersion);
  const frame = useRef<HTMLDivElement>(null);
  // The size's numbers, not the object: the parent makes a new one on every render (every pan move).
  const width = size?.width ?? 0;
  const height = size?.height ?? 0;
  useLayoutEffect(() => {
    const { image } = entry;
    image.className = `bundle-reader__image${half ? ` bundle-reader__image--${half}` : ''}`;
    image.alt = alt;
    image.draggable = false;
    if (half) image.dataset.half = half;
    else delete image.dataset.half;
    image.dataset.imageState = entry.state;
    const canvas = width > 0 && height > 0 ? entry.preparedCanvas(half, { width, height }) : null;
    if (canvas) {
      canvas.className = 'bundle-reader__canvas';
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', alt);
    }
    const element = frame.current;
    if (!element) return;
    element.dataset.prepared = canvas ? 'true' : 'false';
    const children = canvas ? [image, canvas] : [image];
    if (element.childNodes.length !== children.length || children.some((child, at) => element.childNodes[at] !== child)) element.replaceChildren(...children);
  }, [entry, alt, half, width, height, version]);
  return <div ref={frame} className="bundle-reader__frame" />;
}

interface FilmStripProps {
  manifest: PageManifest;
  mode: ReaderMode;
  count: number;
  index: number;
  thumbnailUrl: (kind: 'thumb', number: number) => string | undefined;
  onPick: (index: number) => void;
}

/** The film strip; it renders again only when what it shows changes, not on zoom or pan. */
const FilmStrip = memo(function FilmStrip({ manifest, mode, count, index, thumbnailUrl, onPick }: FilmStripProps) {
  const list = useRef<HTMLOListElement>(null);
  // Keep the current entry in view.
  useEffect(() => {
    const current = list.current?.querySelector<HTMLElement>('[aria-current="true"]');
    current?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [index, mode, manifest]);
  return (
    <nav className="bundle-reader__strip" aria-label="页面列表">
      <ol ref={list}>
        {Array.from({ length: count }, (_, entry) => (
          <FilmStripEntry
            key={entry}
            entry={entry}
            current={entry === index}
            label={mode === 'single' ? `第 ${twoDigits(entry + 1)} 页` : `跨页 ${twoDigits(entry + 1)}`}
            thumb={thumbnailUrl('thumb', thumbnailNumber(manifest, mode, entry))}
            onPick={onPick}
          />
        ))}
      </ol>
    </nav>
  );
});

/** One entry; a turn renders only the two entries whose "current" mark changes. */
const FilmStripEntry = memo(function FilmStripEntry({
  entry,
  current,
  label,
  thumb,
  onPick,
}: {
  entry: number;
  current: boolean;
  label: string;
  thumb: string | undefined;
  onPick: (index: number) => void;
}) {
  return (
    <li>
      <button type="button" aria-current={current ? 'true' : undefined} aria-label={label} onClick={() => onPick(entry)}>
        {thumb ? <ProgressiveImage src={thumb} alt="" loading="lazy" draggable={false} /> : <span className="bundle-reader__thumb-pending" />}
        <span className="bundle-reader__thumb-number">{twoDigits(entry + 1)}</span>
      </button>
    </li>
  );
});
