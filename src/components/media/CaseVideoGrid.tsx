// The case-video grid: cards in batches of 60, each batch a row group of the grid. Where the web
// view can watch element visibility and size, only the batches near the scroll area (plus the one
// holding the focus or a pending focus request) are in the document; the others keep their place
// with a measured or computed height, and a hidden button that keyboard users can reach.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { Film, Play } from 'lucide-react';
import type { CaseVideoItem } from '../../services/caseVideoCatalog';
import { isLandscape } from '../../pages/caseVideos/caseVideoRules';
import {
  batchOfCard,
  GRID_OVERSCAN_PX,
  gridBatches,
  layoutDiffers,
  layoutFromMeasurement,
  placeholderHeight,
  type GridBatch,
  type GridLayout,
  type RecordedBatchHeight,
} from './caseVideoGridLayout';

export interface CaseVideoGridProps {
  /** The revealed videos. */
  videos: readonly CaseVideoItem[];
  /** Category titles by id. */
  categoryById: ReadonlyMap<string, string>;
  /** The page's scroll container, the root of every visibility test. */
  scrollRef: RefObject<HTMLElement | null>;
  onSelect(index: number, trigger: HTMLButtonElement): void;
  /** Asks for this card to be focused (without scrolling). */
  focusIndex?: number | null;
  onFocusHandled?(): void;
}

function watchingAvailable(): boolean {
  return typeof IntersectionObserver === 'function' && typeof ResizeObserver === 'function';
}

function px(value: string): number {
  const parsed = Number.parseFloat(value);
  return Number.isFinite(parsed) ? parsed : 0;
}

export function CaseVideoGrid({ videos, categoryById, scrollRef, onSelect, focusIndex = null, onFocusHandled }: CaseVideoGridProps) {
  const gridRef = useRef<HTMLDivElement>(null);
  const [watchFailed, setWatchFailed] = useState(false);
  const windowing = !watchFailed && watchingAvailable();
  const [layout, setLayout] = useState<GridLayout | null>(null);
  const layoutRef = useRef<GridLayout | null>(null);
  layoutRef.current = layout;
  const [nearby, setNearby] = useState<ReadonlySet<number>>(() => new Set([0]));
  const recorded = useRef(new Map<number, RecordedBatchHeight>());
  const [focusedBatch, setFocusedBatch] = useState<number | null>(null);
  // A batch opened from its hidden button, and which end of it takes the focus.
  const [entering, setEntering] = useState<{ batch: number; edge: 'first' | 'last' } | null>(null);
  const shiftTab = useRef(false);

  const batches = useMemo(() => gridBatches(videos.length), [videos.length]);

  // Measuring the layout before paint: on first render, when the batch count changes, and when the
  // grid or the first card's caption changes size.
  const measure = useCallback(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const batch = grid.querySelector<HTMLElement>('.case-grid__batch:not(.is-placeholder)');
    const card = batch?.querySelector<HTMLElement>('.case-card');
    const caption = card?.querySelector<HTMLElement>('.case-card__caption');
    if (!batch || !card || !caption) return;
    const gridStyle = getComputedStyle(grid);
    const batchStyle = getComputedStyle(batch);
    const columns = Math.round(px(gridStyle.getPropertyValue('--case-columns'))) || 1;
    const next = layoutFromMeasurement({
      columns,
      contentWidth: grid.clientWidth - px(gridStyle.paddingLeft) - px(gridStyle.paddingRight),
      columnGap: px(batchStyle.columnGap),
      rowGap: px(batchStyle.rowGap),
      captionHeight: caption.getBoundingClientRect().height,
      innerGap: px(getComputedStyle(card).rowGap),
    });
    if (next && layoutDiffers(layoutRef.current, next)) {
      layoutRef.current = next;
      setLayout(next);
    }
  }, []);

  useLayoutEffect(() => {
    measure();
  }, [measure, batches.length]);

  useEffect(() => {
    if (!windowing) return undefined;
    const grid = gridRef.current;
    if (!grid) return undefined;
    let observer: ResizeObserver;
    try {
      observer = new ResizeObserver(() => measure());
      observer.observe(grid);
      const caption = grid.querySelector('.case-card__caption');
      if (caption) observer.observe(caption);
    } catch {
      setWatchFailed(true);
      return undefined;
    }
    return () => observer.disconnect();
  }, [windowing, measure, batches.length]);

  // Watching every batch for visibility within the scroll container, once a layout exists.
  const hasLayout = layout !== null;
  useEffect(() => {
    if (!windowing || !hasLayout) return undefined;
    const grid = gridRef.current;
    const root = scrollRef.current;
    if (!grid || !root) return undefined;
    let observer: IntersectionObserver;
    try {
      observer = new IntersectionObserver(
        (entries) => {
          setNearby((current) => {
            let next: Set<number> | null = null;
            for (const entry of entries) {
              const index = Number((entry.target as HTMLElement).dataset.batch);
              if (entry.isIntersecting) {
                if (!current.has(index)) (next ??= new Set(current)).add(index);
              } else if (current.has(index)) {
                const target = entry.target as HTMLElement;
                const cards = Number(target.dataset.cards);
                const height = entry.boundingClientRect.height;
                const shown = layoutRef.current;
                if (shown && cards > 0 && height > 0 && !target.classList.contains('is-placeholder')) {
                  recorded.current.set(index, { height, layout: shown, cardCount: cards });
                }
                (next ??= new Set(current)).delete(index);
              }
            }
            return next ?? current;
          });
        },
        { root, rootMargin: `${GRID_OVERSCAN_PX}px 0px ${GRID_OVERSCAN_PX}px 0px` },
      );
      for (const element of Array.from(grid.querySelectorAll('.case-grid__batch'))) observer.observe(element);
    } catch {
      setWatchFailed(true);
      return undefined;
    }
    return () => observer.disconnect();
  }, [windowing, hasLayout, scrollRef, batches.length]);

  // A new list (other filter or other content) starts over.
  useEffect(() => {
    recorded.current.clear();
    setFocusedBatch(null);
    setEntering(null);
  }, [videos]);

  // Shift+Tab is told apart from Tab when a hidden batch button receives the focus.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Tab') shiftTab.current = event.shiftKey;
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const pendingBatch = focusIndex !== null && focusIndex >= 0 && focusIndex < videos.length ? batchOfCard(focusIndex) : null;
  const isRendered = (batch: GridBatch) =>
    !windowing || nearby.has(batch.index) || focusedBatch === batch.index || pendingBatch === batch.index || entering?.batch === batch.index;

  // A focus request, once its card is in the document.
  useLayoutEffect(() => {
    if (focusIndex === null) return;
    const card = gridRef.current?.querySelector<HTMLButtonElement>(`.case-card[data-index="${focusIndex}"]`);
    if (card) {
      card.focus({ preventScroll: true });
      onFocusHandled?.();
    } else if (focusIndex >= videos.length) {
      onFocusHandled?.();
    }
  });

  // A batch opened from its hidden button takes the focus at the end it was entered from.
  useLayoutEffect(() => {
    if (!entering) return;
    const batch = batches[entering.batch];
    if (!batch) return;
    const index = entering.edge === 'first' ? batch.start : batch.end - 1;
    const card = gridRef.current?.querySelector<HTMLButtonElement>(`.case-card[data-index="${index}"]`);
    if (card) {
      card.focus({ preventScroll: false });
      setFocusedBatch(entering.batch);
      setEntering(null);
    }
  }, [entering, batches]);

  return (
    <div ref={gridRef} className="case-grid" data-windowing={windowing ? 'on' : 'off'}>
      {batches.map((batch) =>
        isRendered(batch) ? (
          <div
            key={batch.index}
            className="case-grid__batch"
            data-batch={batch.index}
            data-cards={batch.end - batch.start}
            role="presentation"
            onFocus={() => setFocusedBatch(batch.index)}
          >
            <BatchCards videos={videos} start={batch.start} end={batch.end} categoryById={categoryById} onSelect={onSelect} />
          </div>
        ) : (
          <div
            key={batch.index}
            className="case-grid__batch is-placeholder"
            data-batch={batch.index}
            data-cards={batch.end - batch.start}
            style={{ height: placeholderHeight(batch.end - batch.start, layout, recorded.current.get(batch.index)) }}
          >
            <button
              type="button"
              className="case-grid__reveal"
              onFocus={() => setEntering({ batch: batch.index, edge: shiftTab.current ? 'last' : 'first' })}
              onClick={() => setEntering({ batch: batch.index, edge: 'first' })}
            >
              显示第 {batch.start + 1}–{batch.end} 条案例
            </button>
          </div>
        ),
      )}
    </div>
  );
}

interface BatchCardsProps {
  videos: readonly CaseVideoItem[];
  start: number;
  end: number;
  categoryById: ReadonlyMap<string, string>;
  onSelect(index: number, trigger: HTMLButtonElement): void;
}

const BatchCards = memo(function BatchCards({ videos, start, end, categoryById, onSelect }: BatchCardsProps) {
  // Cards are keyed by their place in the batch: a new list (another tab, another search) updates
  // the cards already in the document instead of replacing every one of them.
  const cards = [];
  for (let index = start; index < end; index += 1) {
    const video = videos[index]!;
    cards.push(<CaseVideoCard key={index - start} video={video} index={index} categoryTitle={categoryById.get(video.categoryId)} onSelect={onSelect} />);
  }
  return <>{cards}</>;
});

interface CaseVideoCardProps {
  video: CaseVideoItem;
  index: number;
  categoryTitle: string | undefined;
  onSelect(index: number, trigger: HTMLButtonElement): void;
}

function CaseVideoCard({ video, index, categoryTitle, onSelect }: CaseVideoCardProps) {
  const landscape = isLandscape(video);
  return (
    <button
      type="button"
      className={`case-card ${landscape ? 'is-landscape' : 'is-portrait'}`}
      data-index={index}
      onClick={(event) => onSelect(index, event.currentTarget)}
    >
      <span className="case-card__media">
        {video.coverUrl ? (
          <>
            {/* The blurred copy fills the bands beside a contained landscape cover; a portrait
                cover fills the whole box, so there it would only cost a filtered paint. */}
            {/* A new picture is a new element, so a reused card never shows the last cover
                under the new title while the new one loads. */}
            {landscape ? <img key={`${video.coverUrl}:blur`} className="case-card__blur" src={video.coverUrl} alt="" loading="lazy" decoding="async" aria-hidden="true" /> : null}
            <img key={video.coverUrl} className="case-card__cover" src={video.coverUrl} alt="" loading="lazy" decoding="async" />
          </>
        ) : (
          <Film className="case-card__film" size={30} aria-hidden="true" />
        )}
        <span className="case-card__play" aria-hidden="true">
          <Play size={16} />
        </span>
        {video.duration ? <span className="case-card__duration">{video.duration}</span> : null}
      </span>
      <span className="case-card__caption">
        <span className="case-card__title">{video.title}</span>
        <span className="case-card__subtitle">{video.subtitle ?? categoryTitle ?? '案例实景'}</span>
      </span>
    </button>
  );
}
