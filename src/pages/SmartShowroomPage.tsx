// The smart showroom "智慧展厅": the case gallery shown one photograph at a time on a dark stage,
// with a rail of top categories, a filter panel for walking down the tree and searching it, a
// windowed thumbnail rail, presentation fullscreen and saving the full-resolution original.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type WheelEvent as ReactWheelEvent } from 'react';
import {
  AlertTriangle,
  Check,
  ChevronLeft,
  ChevronRight,
  Download,
  Loader2,
  Maximize2,
  Minimize2,
  PanelRightClose,
  PanelRightOpen,
  RefreshCw,
  RotateCw,
  Search,
  X,
} from 'lucide-react';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import { ContentLoading } from '../components/loading/ContentLoading';
import { ContentRefreshStatus } from '../components/loading/ContentRefreshStatus';
import { ProgressiveImage, useProgressiveImage } from '../components/media/ProgressiveImage';
import { BlurredBackdrop, useLoadedPicture } from '../components/media/BlurredBackdrop';
import type { BackdropTone } from '../components/media/reelBackdrop';
import { centeredThumbnailScrollLeft, visibleCategoryScrollLeft } from '../components/media/showroomLayout';
import { errorMessage } from '../components/media/catalogs';
import { downloadImage, type ImageDownloadProgress } from '../services/imageDownload';
import {
  isShowroomWindowFullscreen,
  setShowroomFullscreen,
  subscribeShowroomWindowResize,
  type ShowroomFullscreenMode,
} from '../services/showroomFullscreen';
import type { CaseGalleryCategory, CaseGalleryItem } from '../services/caseGalleryCatalog';
import { loadShowroomPage, SHOWROOM_MODULES, type ShowroomPageData } from './showroom/loadShowroomPage';
import {
  buildShowroomIndexes,
  groupedCount,
  normalizedTitleAliases,
  resolvedShowroomTitle,
  resolveVisibleShowroomTopCategories,
  showroomPositionText,
  showroomSaveProgressText,
  showroomSourceLabel,
  showroomThumbnailWindow,
  shownPathPart,
} from './showroom/showroomRules';
import { createShowroomCategorySearch, createShowroomItemLists } from './showroom/showroomLookups';
import '../styles/buttons.css';
import '../styles/controls.css';
import '../styles/showroom.css';

export * from './showroom/showroomRules';
export { loadShowroomPage, SHOWROOM_MODULES, type ShowroomPageData } from './showroom/loadShowroomPage';

/** Keys of the page state kept across visits within one sign-in. */
export const SHOWROOM_STATE_KEYS = Object.freeze({
  topCategory: 'showroom.top-category',
  category: 'showroom.category',
  item: 'showroom.item',
  query: 'showroom.query',
  filterOpen: 'showroom.filter-open',
});

/** The first built-in top category, selected before anything else is known. */
const INITIAL_TOP_CATEGORY = '20371064';

/** The catalogue-wide lookups are prepared this long after the page is shown, off any interaction. */
const PREPARE_LOOKUPS_AFTER_MS = 1_000;

/** One wheel step at most this often. */
export const SHOWROOM_WHEEL_LOCK_MS = 380;
const WHEEL_THRESHOLD = 12;
export const SAVE_SUCCESS_DISMISS_MS = 6_000;
export const SAVE_FAILURE_DISMISS_MS = 8_000;
const SAVE_FAILURE_FALLBACK = '图片保存失败，请检查网络、磁盘空间或目标文件夹权限后重试';

export type ShowroomSavePhase = 'idle' | 'choosing' | 'downloading' | 'succeeded' | 'failed';

interface SaveState {
  phase: ShowroomSavePhase;
  itemId?: string;
  title?: string;
  fileName?: string;
  progress?: ImageDownloadProgress;
  error?: string;
}

const IDLE_SAVE: SaveState = { phase: 'idle' };

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

const NON_TEXT_INPUTS = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image']);

/** Keys typed here belong to the field, not to the gallery. */
function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return !NON_TEXT_INPUTS.has(target.type);
  return target instanceof HTMLTextAreaElement || target.isContentEditable;
}

/** The element's left edge within the rail's scrollable content. */
function leftInRail(rail: HTMLElement, element: HTMLElement): { left: number; width: number } {
  const railRect = rail.getBoundingClientRect();
  const rect = element.getBoundingClientRect();
  return { left: rect.left - railRect.left - rail.clientLeft + rail.scrollLeft, width: rect.width };
}

function scrollRail(rail: HTMLElement, left: number, smooth: boolean): void {
  if (typeof rail.scrollTo === 'function') rail.scrollTo({ left, behavior: smooth ? 'smooth' : 'auto' });
  else rail.scrollLeft = left;
}

// ---------------------------------------------------------------------------------------------

/** The stage's backdrop tone: CSS `saturate(0.72) brightness(0.56)`. */
const STAGE_BACKDROP_TONE: BackdropTone = Object.freeze({ brightness: 0.56, desaturation: 0.28 });

export function SmartShowroomPage() {
  const state = useAsyncData(loadShowroomPage, SHOWROOM_MODULES);
  if (!state.data) {
    if (state.error) {
      return (
        <section className="showroom showroom--failed" aria-label="智慧展厅">
          <div className="showroom-failure" role="alert">
            <h1 className="showroom-failure__title">展厅暂时无法打开</h1>
            <p className="showroom-failure__message">{state.error.message}</p>
            <button type="button" className="button-secondary" onClick={state.retry}>
              <RotateCw size={16} aria-hidden="true" />
              重新载入
            </button>
          </div>
        </section>
      );
    }
    return <ContentLoading variant="showroom" label="正在准备智慧展厅" header={false} />;
  }
  return (
    <ShowroomView
      data={state.data}
      refreshing={state.refreshing}
      stale={state.stale}
      refreshError={state.refreshError}
      updateAvailable={state.updateAvailable}
      onRetry={state.retry}
    />
  );
}

interface ShowroomViewProps {
  data: ShowroomPageData;
  refreshing: boolean;
  stale: boolean;
  refreshError: Error | null;
  updateAvailable: boolean;
  onRetry: () => void;
}

function ShowroomView({ data, refreshing, stale, refreshError, updateAvailable, onRetry }: ShowroomViewProps) {
  const { catalog, policy } = data;

  // Indexes, rebuilt only when the catalogue or the policy changes.
  const indexes = useMemo(() => buildShowroomIndexes(catalog), [catalog]);
  const aliases = useMemo(() => normalizedTitleAliases(policy.titleAliases), [policy]);
  const visibleTops = useMemo(() => resolveVisibleShowroomTopCategories(catalog, policy), [catalog, policy]);
  const topTitleById = useMemo(() => new Map(visibleTops.map((top) => [top.id, top.displayTitle])), [visibleTops]);
  const shownTitle = useCallback(
    (category: CaseGalleryCategory) => topTitleById.get(category.id) ?? resolvedShowroomTitle(category, undefined, aliases),
    [topTitleById, aliases],
  );

  // Selection kept across visits, corrected against the catalogue on every render.
  const [storedTop, setStoredTop] = usePageState<string>(SHOWROOM_STATE_KEYS.topCategory, INITIAL_TOP_CATEGORY);
  const [storedCategory, setStoredCategory] = usePageState<string>(SHOWROOM_STATE_KEYS.category, INITIAL_TOP_CATEGORY);
  const [storedItem, setStoredItem] = usePageState<string | null>(SHOWROOM_STATE_KEYS.item, null);
  const [query, setQuery] = usePageState<string>(SHOWROOM_STATE_KEYS.query, '');
  const [filterOpen, setFilterOpen] = usePageState<boolean>(SHOWROOM_STATE_KEYS.filterOpen, true);

  const effectiveTop = visibleTops.find((top) => top.id === storedTop) ?? visibleTops[0] ?? null;
  const effectiveTopId = effectiveTop?.id ?? null;
  const topDescendants = effectiveTopId === null ? undefined : indexes.descendantsOf(effectiveTopId);
  const effectiveCategoryId = effectiveTopId === null ? null : topDescendants?.has(storedCategory) ? storedCategory : effectiveTopId;
  const effectiveCategory = effectiveCategoryId === null ? null : (indexes.categoryById.get(effectiveCategoryId) ?? null);

  useEffect(() => {
    if (visibleTops.length === 0) {
      setStoredTop('');
      setStoredCategory('');
      setStoredItem(null);
    } else if (!visibleTops.some((top) => top.id === storedTop)) {
      setStoredTop(visibleTops[0]!.id);
      setStoredCategory(visibleTops[0]!.id);
      setStoredItem(null);
    } else if (!indexes.descendantsOf(storedTop)?.has(storedCategory)) {
      setStoredCategory(storedTop);
      setStoredItem(null);
    }
  }, [visibleTops, indexes, storedTop, storedCategory, setStoredTop, setStoredCategory, setStoredItem]);

  // Item lists and the category search, prepared per catalogue: a switch or a keystroke never walks
  // the whole catalogue. The large parts are prepared shortly after the page is shown.
  const itemLists = useMemo(() => createShowroomItemLists(catalog.items, indexes), [catalog, indexes]);
  const categorySearch = useMemo(() => createShowroomCategorySearch(indexes, shownTitle), [indexes, shownTitle]);
  useEffect(() => {
    const timers = [
      setTimeout(() => itemLists.prepare(), PREPARE_LOOKUPS_AFTER_MS),
      ...visibleTops.map((top, i) => setTimeout(() => categorySearch.prepare([top.id]), PREPARE_LOOKUPS_AFTER_MS + 50 * (i + 1))),
    ];
    return () => timers.forEach(clearTimeout);
  }, [itemLists, categorySearch, visibleTops]);
  const items = useMemo(() => itemLists.itemsOf(effectiveCategoryId), [itemLists, effectiveCategoryId]);
  const storedIndex = useMemo(() => (storedItem === null ? -1 : items.findIndex((item) => item.id === storedItem)), [items, storedItem]);
  const activeIndex = storedIndex >= 0 ? storedIndex : 0;
  const activeItem: CaseGalleryItem | null = items[activeIndex] ?? null;

  useEffect(() => {
    if (storedIndex < 0) setStoredItem(items[0]?.id ?? null);
  }, [items, storedIndex, setStoredItem]);

  // The stage image: the active display image, or meanwhile the earlier one of this list, or the
  // active thumbnail. A picture of a branch no longer shown never stays on screen.
  const image = useProgressiveImage(activeItem?.displayUrl, { thumbnailSrc: activeItem?.thumbnailUrl, retainPrevious: true });
  let stageSrc = image.src;
  let shownItem = activeItem;
  if (activeItem && image.showingPrevious) {
    const earlier = items.find((item) => item.displayUrl === image.src);
    if (earlier) shownItem = earlier;
    else stageSrc = activeItem.thumbnailUrl;
  }
  const earlierOnScreen = shownItem !== null && activeItem !== null && shownItem !== activeItem;
  const shownIndex = shownItem === activeItem ? activeIndex : items.indexOf(shownItem!);
  const categoryTitle = effectiveCategory ? shownTitle(effectiveCategory) : '';
  const shownItemTitle = shownItem ? shownItem.title || categoryTitle : categoryTitle;
  const imageState = image.error ? 'error' : image.loading ? 'loading' : 'ready';
  const backdropPicture = useLoadedPicture(stageSrc);

  // Neighbours of the active picture load in advance.
  const preloaded = useRef<HTMLImageElement[]>([]);
  useEffect(() => {
    if (items.length < 2) return;
    const urls = new Set([items[(activeIndex + 1) % items.length]!.displayUrl, items[(activeIndex - 1 + items.length) % items.length]!.displayUrl]);
    preloaded.current = [...urls].map((url) => {
      const neighbour = new Image();
      neighbour.decoding = 'async';
      neighbour.src = url;
      return neighbour;
    });
  }, [items, activeIndex]);

  // Selecting.
  const revealSmoothly = useRef(false);
  const selectTop = (id: string) => {
    if (id !== effectiveTopId) revealSmoothly.current = true;
    setStoredTop(id);
    setStoredCategory(id);
    setQuery('');
    setFilterOpen(true);
  };
  const selectCategory = (id: string) => {
    setStoredCategory(id);
    setQuery('');
  };
  const step = useCallback(
    (delta: number) => {
      if (items.length < 2) return;
      setStoredItem(items[(activeIndex + delta + items.length) % items.length]!.id);
    },
    [items, activeIndex, setStoredItem],
  );

  // Presentation fullscreen.
  const stageRef = useRef<HTMLDivElement | null>(null);
  const mounted = useRef(true);
  const [presentation, setPresentation] = useState(false);
  const [transitionPending, setTransitionPending] = useState(false);
  const presentationRef = useRef(false);
  const pendingRef = useRef(false);
  const modeRef = useRef<ShowroomFullscreenMode | null>(null);
  const setPresentationFlag = useCallback((value: boolean) => {
    presentationRef.current = value;
    setPresentation(value);
  }, []);

  const requestFullscreen = useCallback(
    async (target: boolean) => {
      const stage = stageRef.current;
      if (!stage || pendingRef.current) return;
      pendingRef.current = true;
      setTransitionPending(true);
      setPresentationFlag(target);
      try {
        modeRef.current = await setShowroomFullscreen(stage, target);
      } catch {
        // the presentation class still covers the viewport and leaves a way out
      } finally {
        pendingRef.current = false;
        if (mounted.current) setTransitionPending(false);
      }
    },
    [setPresentationFlag],
  );

  useEffect(() => {
    mounted.current = true;
    const stage = stageRef.current;
    const onFullscreenChange = () => {
      if (stage && document.fullscreenElement === stage) {
        modeRef.current = 'browser-element';
        setPresentationFlag(true);
      } else if (modeRef.current === 'browser-element') {
        setPresentationFlag(false);
      }
    };
    document.addEventListener('fullscreenchange', onFullscreenChange);
    const unsubscribeResize = subscribeShowroomWindowResize(() => {
      if (pendingRef.current || modeRef.current !== 'native-window' || !presentationRef.current) return;
      isShowroomWindowFullscreen().then(
        (fullscreen) => {
          if (!fullscreen && mounted.current && !pendingRef.current) setPresentationFlag(false);
        },
        () => {
          // unknown: the next resize asks again
        },
      );
    });
    return () => {
      mounted.current = false;
      document.removeEventListener('fullscreenchange', onFullscreenChange);
      unsubscribeResize();
      if (presentationRef.current && stage) void setShowroomFullscreen(stage, false).catch(() => {});
    };
  }, [setPresentationFlag]);

  // Keyboard on the whole window while the page is mounted.
  const keyActions = useRef({ step, requestFullscreen, presentation });
  keyActions.current = { step, requestFullscreen, presentation };
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const actions = keyActions.current;
      if (event.key === 'Escape' && actions.presentation) {
        event.preventDefault();
        void actions.requestFullscreen(false);
        return;
      }
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || isTypingTarget(event.target)) return;
      if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') actions.step(-1);
      else if (event.key === 'ArrowRight' || event.key === 'ArrowDown') actions.step(1);
      else if (event.key === 'f' || event.key === 'F') void actions.requestFullscreen(!actions.presentation);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  // Wheel stepping, at most one step per 380 ms.
  const wheelLockUntil = useRef(0);
  const onWheel = (event: ReactWheelEvent<HTMLDivElement>) => {
    if (Math.abs(event.deltaX) < WHEEL_THRESHOLD && Math.abs(event.deltaY) < WHEEL_THRESHOLD) return;
    const now = Date.now();
    if (now < wheelLockUntil.current) return;
    wheelLockUntil.current = now + SHOWROOM_WHEEL_LOCK_MS;
    const delta = Math.abs(event.deltaY) >= Math.abs(event.deltaX) ? event.deltaY : event.deltaX;
    step(delta > 0 ? 1 : -1);
  };

  // Saving the original.
  const [save, setSave] = useState<SaveState>(IDLE_SAVE);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const saveSerial = useRef(0);
  const dismissTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelDismiss = useCallback(() => {
    if (dismissTimer.current !== null) clearTimeout(dismissTimer.current);
    dismissTimer.current = null;
  }, []);
  useEffect(() => cancelDismiss, [cancelDismiss]);
  const scheduleDismiss = (delayMs: number, serial: number) => {
    cancelDismiss();
    dismissTimer.current = setTimeout(() => {
      dismissTimer.current = null;
      if (mounted.current && saveSerial.current === serial) setSave(IDLE_SAVE);
    }, delayMs);
  };

  const saveOriginal = async () => {
    const item = activeItem;
    if (!item || earlierOnScreen || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    cancelDismiss();
    const serial = ++saveSerial.current;
    const title = item.title || categoryTitle;
    setSave({ phase: 'choosing', itemId: item.id, title });
    try {
      const result = await downloadImage({
        url: item.originalUrl,
        title: item.title,
        sourceId: item.sourceId || item.id,
        sha256: item.sha256,
        onProgress: (progress) => {
          if (mounted.current) setSave({ phase: 'downloading', itemId: item.id, title, progress });
        },
      });
      if (!mounted.current) return;
      if (result.cancelled) {
        setSave(IDLE_SAVE);
      } else {
        setSave({ phase: 'succeeded', itemId: item.id, title, ...(result.fileName ? { fileName: result.fileName } : {}) });
        scheduleDismiss(SAVE_SUCCESS_DISMISS_MS, serial);
      }
    } catch (failure) {
      if (!mounted.current) return;
      const text = typeof failure === 'string' && failure.trim() !== '' ? failure : errorMessage(failure, SAVE_FAILURE_FALLBACK);
      setSave({ phase: 'failed', itemId: item.id, title, error: text });
      scheduleDismiss(SAVE_FAILURE_DISMISS_MS, serial);
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  };
  const closeSaveNotice = () => {
    cancelDismiss();
    setSave(IDLE_SAVE);
  };

  const saveBusyForShown = shownItem !== null && save.itemId === shownItem.id;
  let saveLabel = '保存原图';
  if (saveBusyForShown && save.phase === 'choosing') saveLabel = '选择位置';
  else if (saveBusyForShown && save.phase === 'downloading') saveLabel = save.progress?.percentage !== undefined ? `${Math.round(save.progress.percentage)}%` : '保存中';
  else if (saving) saveLabel = '保存中';

  // The top-category rail shows the pressed button, moving only when it is not fully in view.
  const topRailRef = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const rail = topRailRef.current;
    const button = rail?.querySelector<HTMLElement>('[aria-pressed="true"]');
    const smooth = revealSmoothly.current && !prefersReducedMotion();
    revealSmoothly.current = false;
    if (!rail || !button) return undefined;
    const reveal = (animated: boolean) => {
      const { left, width } = leftInRail(rail, button);
      const target = visibleCategoryScrollLeft(rail.clientWidth, rail.scrollWidth, rail.scrollLeft, left, width, 6);
      if (Math.abs(target - rail.scrollLeft) > 0.5) scrollRail(rail, target, animated);
    };
    reveal(smooth);
    // Sizes at this reveal; an observer's first report of them is not a change.
    const sizes = new Map<Element, number>([
      [rail, rail.clientWidth],
      [button, button.offsetWidth],
    ]);
    const observer =
      typeof ResizeObserver === 'function'
        ? new ResizeObserver((entries) => {
            let changed = false;
            for (const entry of entries) {
              const width = (entry.target as HTMLElement) === rail ? rail.clientWidth : button.offsetWidth;
              if (sizes.get(entry.target) !== width) changed = true;
              sizes.set(entry.target, width);
            }
            if (changed) reveal(false);
          })
        : null;
    observer?.observe(rail);
    observer?.observe(button);
    const onResize = () => reveal(false);
    window.addEventListener('resize', onResize);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', onResize);
    };
  }, [effectiveTopId, visibleTops]);

  // Filter panel contents.
  const crumbs = useMemo(() => {
    const chain: CaseGalleryCategory[] = [];
    let cursor = effectiveCategory;
    while (cursor) {
      chain.push(cursor);
      if (cursor.id === effectiveTopId || cursor.parentId === null) break;
      cursor = indexes.categoryById.get(cursor.parentId) ?? null;
    }
    return chain.reverse();
  }, [effectiveCategory, effectiveTopId, indexes]);
  const searching = query.trim() !== '';
  const results = useMemo(
    () => (searching && effectiveTopId !== null ? categorySearch.search(effectiveTopId, query) : []),
    [searching, query, effectiveTopId, categorySearch],
  );
  const children = effectiveCategoryId === null ? [] : indexes.childrenOf(effectiveCategoryId);
  const shownPath = (parts: readonly string[]) => parts.map((part) => shownPathPart(part, aliases)).join(' / ');

  const stageClasses = ['showroom-stage'];
  if (presentation) stageClasses.push('is-presentation');
  if (filterOpen) stageClasses.push('has-filter-open');
  const hasItems = items.length > 0;

  return (
    <section className="showroom" aria-label="智慧展厅">
      <header className="showroom-heading">
        <div className="showroom-heading__titles">
          <p className="showroom-heading__eyebrow">NIVRA · IMMERSIVE GALLERY</p>
          <h1 className="showroom-heading__title">智慧展厅</h1>
        </div>
        <div className="showroom-heading__meta">
          <ContentRefreshStatus refreshing={refreshing} stale={stale} updateAvailable={updateAvailable} error={refreshError} onRetry={onRetry} />
          <span className="showroom-heading__source">{showroomSourceLabel(data.source, stale)}</span>
          <span className="showroom-heading__count">{groupedCount(catalog.source.imageCount)} 幅</span>
          <button type="button" className="chip" aria-label="刷新展厅内容" disabled={refreshing} onClick={onRetry}>
            <RefreshCw size={15} aria-hidden="true" className={refreshing ? 'is-spinning' : undefined} />
            <span aria-hidden="true">{refreshing ? '同步中…' : '刷新'}</span>
          </button>
        </div>
      </header>

      <div className="showroom-tops" role="group" aria-label="展厅一级分类" ref={topRailRef}>
        {visibleTops.map((top) => (
          <button key={top.id} type="button" className="showroom-tops__button" aria-pressed={top.id === effectiveTopId} onClick={() => selectTop(top.id)}>
            <span className="showroom-tops__title">{top.displayTitle}</span>
            <span className="showroom-tops__count">{groupedCount(top.totalCount)} 幅</span>
          </button>
        ))}
      </div>

      <div className={stageClasses.join(' ')} ref={stageRef} onWheel={onWheel} data-fullscreen-mode={presentation ? (modeRef.current ?? 'pending') : undefined}>
        {hasItems && activeItem ? (
          <>
            <div className="showroom-stage__backdrop" aria-hidden="true">
              {backdropPicture ? <BlurredBackdrop image={backdropPicture} className="showroom-stage__backdrop-canvas" tone={STAGE_BACKDROP_TONE} /> : null}
            </div>
            <div className="showroom-stage__shade" aria-hidden="true" />
            <div className="showroom-stage__picture">
              {stageSrc ? (
                <img
                  key={stageSrc}
                  className="showroom-stage__image"
                  src={stageSrc}
                  alt={shownItemTitle}
                  decoding="async"
                  data-image-state={imageState}
                  data-item-id={shownItem?.id}
                  draggable={false}
                />
              ) : null}
            </div>
            {items.length > 1 ? (
              <>
                <button type="button" className="showroom-stage__nav showroom-stage__nav--previous" aria-label="上一张" title="上一张" onClick={() => step(-1)}>
                  <ChevronLeft size={26} aria-hidden="true" />
                </button>
                <button type="button" className="showroom-stage__nav showroom-stage__nav--next" aria-label="下一张" title="下一张" onClick={() => step(1)}>
                  <ChevronRight size={26} aria-hidden="true" />
                </button>
              </>
            ) : null}
            <div className="showroom-caption">
              <p className="showroom-caption__line">
                <span className="showroom-caption__position">{showroomPositionText(shownIndex, items.length)}</span>
                <span className="showroom-caption__title">{shownItemTitle}</span>
              </p>
              {shownItem && shownItem.breadcrumb.length > 0 ? <p className="showroom-caption__crumbs">{shownPath(shownItem.breadcrumb)}</p> : null}
            </div>
            {image.loading ? (
              <p className="showroom-stage__hint" role="status">
                <Loader2 size={14} aria-hidden="true" className="is-spinning" />
                {earlierOnScreen ? '正在切换图片' : '正在加载高清图片'}
              </p>
            ) : image.error ? (
              <div className="showroom-stage__hint showroom-stage__hint--error" role="alert">
                <span>{earlierOnScreen ? '新图片暂未载入，仍显示上一张' : '高清图片暂未载入'}</span>
                <button type="button" aria-label="重新载入展厅图片" onClick={image.retry}>
                  重试图片
                </button>
              </div>
            ) : null}
          </>
        ) : (
          <div className="showroom-stage__empty">
            <p className="showroom-stage__empty-title">这个分类暂无展厅图片</p>
            <p className="showroom-stage__empty-text">请选择下一级分类继续浏览。</p>
          </div>
        )}

        <div className="showroom-actions">
          <button
            type="button"
            className="showroom-actions__button"
            title={presentation ? '退出全屏（F / Esc）' : '全屏浏览（F）'}
            disabled={transitionPending}
            onClick={() => void requestFullscreen(!presentation)}
          >
            {presentation ? <Minimize2 size={16} aria-hidden="true" /> : <Maximize2 size={16} aria-hidden="true" />}
            <span>{presentation ? '退出全屏' : '全屏'}</span>
          </button>
          <button
            type="button"
            className="showroom-actions__button"
            title="将当前原始分辨率图片保存到电脑"
            aria-label={`保存原图：${shownItemTitle}`}
            disabled={saving || earlierOnScreen || !activeItem}
            onClick={() => void saveOriginal()}
          >
            {saveBusyForShown && (save.phase === 'choosing' || save.phase === 'downloading') ? (
              <Loader2 size={16} aria-hidden="true" className="is-spinning" />
            ) : (
              <Download size={16} aria-hidden="true" />
            )}
            <span>{saveLabel}</span>
          </button>
        </div>

        {save.phase !== 'idle' ? <SaveNotice save={save} onClose={closeSaveNotice} /> : null}

        <section className={filterOpen ? 'showroom-filter is-open' : 'showroom-filter'} aria-label="分类筛选">
          <button
            type="button"
            className="showroom-filter__toggle"
            title={filterOpen ? '收起分类' : '展开分类'}
            aria-label={filterOpen ? '收起分类' : '展开分类'}
            aria-expanded={filterOpen}
            onClick={() => setFilterOpen(!filterOpen)}
          >
            {filterOpen ? <PanelRightClose size={18} aria-hidden="true" /> : <PanelRightOpen size={18} aria-hidden="true" />}
          </button>
          {filterOpen ? (
            <div className="showroom-filter__body">
              <nav className="showroom-filter__crumbs" aria-label="当前分类路径">
                {crumbs.map((crumb, index) => (
                  <span key={crumb.id} className="showroom-filter__crumb">
                    {index > 0 ? <ChevronRight size={12} aria-hidden="true" /> : null}
                    <button type="button" aria-current={crumb.id === effectiveCategoryId ? 'true' : undefined} onClick={() => selectCategory(crumb.id)}>
                      {shownTitle(crumb)}
                    </button>
                  </span>
                ))}
              </nav>
              <div className="showroom-filter__search">
                <Search size={15} aria-hidden="true" />
                <input
                  type="search"
                  value={query}
                  placeholder="搜索当前体系分类"
                  aria-label="搜索当前体系分类"
                  onChange={(event) => setQuery(event.target.value)}
                />
                {query !== '' ? (
                  <button type="button" aria-label="清除分类搜索" title="清除分类搜索" onClick={() => setQuery('')}>
                    <X size={14} aria-hidden="true" />
                  </button>
                ) : null}
              </div>
              <ul className="showroom-filter__list">
                {searching ? (
                  results.length > 0 ? (
                    results.map((category) => (
                      <li key={category.id}>
                        <button type="button" className="showroom-filter__row" onClick={() => selectCategory(category.id)}>
                          <span className="showroom-filter__row-title">{shownTitle(category)}</span>
                          <span className="showroom-filter__row-note">{shownPath(category.path)}</span>
                          <span className="showroom-filter__row-count">{category.totalCount}</span>
                        </button>
                      </li>
                    ))
                  ) : (
                    <li className="showroom-filter__none">没有匹配的分类</li>
                  )
                ) : children.length > 0 ? (
                  children.map((category) => (
                    <li key={category.id}>
                      <button type="button" className="showroom-filter__row" onClick={() => selectCategory(category.id)}>
                        <span className="showroom-filter__row-title">{shownTitle(category)}</span>
                        <span className="showroom-filter__row-note">{category.isLeaf ? '浏览全部图片' : '继续选择下一级'}</span>
                        <span className="showroom-filter__row-count">{category.totalCount}</span>
                      </button>
                    </li>
                  ))
                ) : (
                  <li className="showroom-filter__none">当前已是最末级分类</li>
                )}
              </ul>
            </div>
          ) : null}
        </section>

        {hasItems ? <ShowroomThumbnails items={items} activeIndex={activeIndex} onSelect={setStoredItem} /> : null}
      </div>
    </section>
  );
}

interface ShowroomThumbnailsProps {
  items: readonly CaseGalleryItem[];
  activeIndex: number;
  onSelect: (id: string) => void;
}

/**
 * The windowed thumbnail rail, keeping the active thumbnail in its middle. Its own component so
 * that what does not change it (a keystroke in the search, a save notice) does not render it.
 */
const ShowroomThumbnails = memo(function ShowroomThumbnails({ items, activeIndex, onSelect }: ShowroomThumbnailsProps) {
  const window96 = showroomThumbnailWindow(items.length, activeIndex);
  const railRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const rail = railRef.current;
    const thumb = rail?.querySelector<HTMLElement>('[aria-current="true"]');
    if (!rail || !thumb) return;
    const { left, width } = leftInRail(rail, thumb);
    const target = centeredThumbnailScrollLeft(rail.clientWidth, rail.scrollWidth, left, width);
    if (Math.abs(rail.scrollLeft - target) <= 1) return;
    scrollRail(rail, target, !prefersReducedMotion());
  }, [activeIndex, window96.start, items]);

  return (
    <div className="showroom-thumbs" role="group" aria-label="图片缩略图" ref={railRef}>
      {window96.hiddenBefore > 0 ? <span className="showroom-thumbs__more">+{window96.hiddenBefore}</span> : null}
      {items.slice(window96.start, window96.end).map((item, offset) => {
        const index = window96.start + offset;
        return (
          <button
            key={item.id}
            type="button"
            className="showroom-thumbs__button"
            aria-label={`查看第 ${String(index + 1).padStart(2, '0')} 张：${item.title}`}
            aria-current={index === activeIndex ? 'true' : undefined}
            onClick={() => onSelect(item.id)}
          >
            <ProgressiveImage src={item.thumbnailUrl} alt="" loading="lazy" draggable={false} />
            <span className="showroom-thumbs__badge" aria-hidden="true">
              {String(index + 1).padStart(2, '0')}
            </span>
          </button>
        );
      })}
      {window96.hiddenAfter > 0 ? <span className="showroom-thumbs__more">+{window96.hiddenAfter}</span> : null}
    </div>
  );
});

function SaveNotice({ save, onClose }: { save: SaveState; onClose: () => void }) {
  const failed = save.phase === 'failed';
  const done = save.phase === 'succeeded' || failed;
  let headline: string;
  let detail: string;
  switch (save.phase) {
    case 'choosing':
      headline = '请选择保存位置';
      detail = save.title ?? '';
      break;
    case 'downloading':
      headline = showroomSaveProgressText(save.progress);
      detail = '正在校验并保存原始分辨率图片';
      break;
    case 'succeeded':
      headline = '图片已保存';
      detail = save.fileName ?? save.title ?? '';
      break;
    default:
      headline = '图片保存失败';
      detail = save.error ?? '';
  }
  return (
    <div
      className={`showroom-save-notice is-${save.phase}`}
      role={failed ? 'alert' : 'status'}
      aria-live={failed ? 'assertive' : 'polite'}
    >
      <span className="showroom-save-notice__icon" aria-hidden="true">
        {save.phase === 'succeeded' ? <Check size={18} /> : failed ? <AlertTriangle size={18} /> : <Loader2 size={18} className="is-spinning" />}
      </span>
      <span className="showroom-save-notice__text">
        <strong>{headline}</strong>
        <span>{detail}</span>
      </span>
      {done ? (
        <button type="button" className="showroom-save-notice__close" aria-label="关闭图片保存提示" onClick={onClose}>
          <X size={15} aria-hidden="true" />
        </button>
      ) : null}
    </div>
  );
}
