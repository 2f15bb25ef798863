// Case videos "案例视频": a long list of (mostly portrait) case reels with category tabs, a title
// search, a grid that reveals the list in pages and keeps far-away batches out of the document,
// and a reel player that steps through the list by wheel and arrow keys.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { RotateCw, Search, SearchX, X } from 'lucide-react';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import { usePageScrollRestoration } from '../hooks/usePageScrollRestoration';
import { ContentLoading, ContentRefreshStatus } from '../components/loading';
import { CaseVideoGrid } from '../components/media/CaseVideoGrid';
import type { CaseVideoItem } from '../services/caseVideoCatalog';
import { CaseReelPlayer } from './caseVideos/CaseReelPlayer';
import {
  ALL_CATEGORIES,
  autoAppendMargin,
  caseFooterText,
  caseVideoSourceLabel,
  caseVideoTabs,
  correctedCaseCategory,
  filterCaseVideos,
  FIRST_PAGE_SIZE,
  groupedCount,
  nextRevealedCount,
} from './caseVideos/caseVideoRules';
import { CASE_VIDEO_MODULES, loadCaseVideoPage, type CaseVideoPageData } from './caseVideos/loadCaseVideoPage';
import { mediaWarmupWanted, warmMediaEngine } from './caseVideos/mediaWarmup';
import '../styles/buttons.css';
import '../styles/controls.css';
import './CaseVideosPage.css';

export { loadCaseVideoPage } from './caseVideos/loadCaseVideoPage';

/** Keys of the page state kept across visits within one sign-in. */
export const CASE_VIDEO_STATE_KEYS = Object.freeze({
  category: 'case-videos.category',
  query: 'case-videos.query',
  visibleCount: 'case-videos.visible-count',
});

/** The media engine's warm-up waits this long after the grid is shown (its first paint first). */
const WARMUP_DELAY_MS = 800;

interface PlayerSession {
  videos: readonly CaseVideoItem[];
  index: number;
}

function Heading({ summary, status }: { summary: string; status?: React.ReactNode }) {
  return (
    <header className="case-videos__heading">
      <p className="page-heading__eyebrow">NIVRA · CASE REELS</p>
      <h1 className="page-heading__title">案例视频</h1>
      <p className="page-heading__lead">以竖屏实景为主线，快速浏览空间落地、收纳细节与工艺表现。</p>
      <div className="case-videos__meta">
        <span className="case-videos__summary">{summary}</span>
        {status}
      </div>
    </header>
  );
}

export function CaseVideosPage() {
  const state = useAsyncData(loadCaseVideoPage, CASE_VIDEO_MODULES);
  const scrollRef = useRef<HTMLDivElement>(null);
  usePageScrollRestoration(scrollRef);

  const status = (
    <ContentRefreshStatus state={state} />
  );

  let body: React.ReactNode;
  if (state.data) {
    body = <CaseVideoBrowser data={state.data} stale={state.stale} status={status} scrollRef={scrollRef} />;
  } else if (state.error) {
    body = (
      <>
        <Heading summary="案例影像 · — 条案例影像" />
        <div className="case-videos__failure" role="alert">
          <h2 className="case-videos__failure-title">案例视频暂时无法打开</h2>
          <p className="case-videos__failure-text">{state.error.message}</p>
          <button type="button" className="button-secondary button-secondary--pill" onClick={state.retry}>
            <RotateCw size={16} aria-hidden="true" />
            重新同步
          </button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <Heading summary="案例影像 · — 条案例影像" />
        <ContentLoading variant="videos" videoAspect="portrait" header={false} filters={false} embedded label="正在准备案例视频" />
      </>
    );
  }

  return (
    <section className="case-videos" aria-label="案例视频">
      <div ref={scrollRef} className="case-videos__scroll">
        {body}
      </div>
    </section>
  );
}

interface BrowserProps {
  data: CaseVideoPageData;
  stale: boolean;
  status: React.ReactNode;
  scrollRef: React.RefObject<HTMLDivElement | null>;
}

function CaseVideoBrowser({ data, stale, status, scrollRef }: BrowserProps) {
  const { catalog } = data;
  const [category, setCategory] = usePageState<string>(CASE_VIDEO_STATE_KEYS.category, ALL_CATEGORIES);
  const [query, setQuery] = usePageState<string>(CASE_VIDEO_STATE_KEYS.query, '');
  const [revealed, setRevealed] = usePageState<number>(CASE_VIDEO_STATE_KEYS.visibleCount, FIRST_PAGE_SIZE);
  const [session, setSession] = useState<PlayerSession | null>(null);
  const [focusIndex, setFocusIndex] = useState<number | null>(null);
  const [muted, setMuted] = useState(false);
  const [autoAppendAvailable, setAutoAppendAvailable] = useState(true);

  const categoryById = useMemo(() => new Map(catalog.categories.map((entry) => [entry.id, entry.title])), [catalog]);
  const tabs = useMemo(() => caseVideoTabs(catalog), [catalog]);
  const filtered = useMemo(() => filterCaseVideos(catalog.videos, category, query), [catalog, category, query]);
  const shown = Math.min(revealed, filtered.length);
  const revealedVideos = useMemo(() => filtered.slice(0, shown), [filtered, shown]);
  const hasMore = shown < filtered.length;

  // List generations: a visibility report or a page append from an earlier list is ignored.
  const generation = useRef(0);
  const pendingAppend = useRef<{ scrollTop: number } | null>(null);
  const playerScroll = useRef(0);
  const playerTrigger = useRef<HTMLButtonElement | null>(null);

  // A stored category that this catalogue does not know returns to all.
  useEffect(() => {
    const corrected = correctedCaseCategory(catalog, category);
    if (corrected !== category) setCategory(corrected);
  }, [catalog, category, setCategory]);

  // A new filter starts a new list at the top.
  const firstFilter = useRef(true);
  useLayoutEffect(() => {
    if (firstFilter.current) {
      firstFilter.current = false;
      return;
    }
    generation.current += 1;
    pendingAppend.current = null;
    setRevealed(FIRST_PAGE_SIZE);
    setSession(null);
    setFocusIndex(null);
    const scroller = scrollRef.current;
    if (scroller) scroller.scrollTop = 0;
  }, [category, query, setRevealed, scrollRef]);

  const playerOpen = session !== null;

  // The media engine starts once the grid is on screen rather than on the first click. The last
  // reel of the catalogue is used, one a first click rarely opens, so the warm-up loads the engine
  // and not a head start for one particular reel.
  useEffect(() => {
    const url = catalog.videos.at(-1)?.videoUrl;
    if (!url || !mediaWarmupWanted()) return undefined;
    const timer = setTimeout(() => void warmMediaEngine(url), WARMUP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [catalog]);

  const appendPage = useCallback(
    (trigger: 'button' | 'auto') => {
      if (!hasMore || pendingAppend.current || playerOpen) return;
      pendingAppend.current = { scrollTop: scrollRef.current?.scrollTop ?? 0 };
      if (trigger === 'button') setFocusIndex(shown);
      setRevealed(nextRevealedCount(shown, filtered.length));
    },
    [hasMore, playerOpen, scrollRef, shown, filtered.length, setRevealed],
  );

  // After the new cards are committed the scroll position is put back, so the list never jumps.
  useLayoutEffect(() => {
    const pending = pendingAppend.current;
    if (!pending) return;
    pendingAppend.current = null;
    if (scrollRef.current) scrollRef.current.scrollTop = pending.scrollTop;
  }, [shown, scrollRef]);

  // Automatic appending when the footer comes near the bottom of the scroll area.
  const footerRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!hasMore || playerOpen || !autoAppendAvailable) return undefined;
    const root = scrollRef.current;
    const footer = footerRef.current;
    if (!root || !footer || typeof IntersectionObserver !== 'function') return undefined;
    const watchedGeneration = generation.current;
    let observer: IntersectionObserver;
    try {
      observer = new IntersectionObserver(
        (entries) => {
          if (!entries.some((entry) => entry.isIntersecting)) return;
          observer.disconnect();
          if (watchedGeneration !== generation.current) return;
          appendPage('auto');
        },
        { root, rootMargin: `0px 0px ${autoAppendMargin(root.clientHeight)}px 0px` },
      );
      observer.observe(footer);
    } catch {
      setAutoAppendAvailable(false);
      return undefined;
    }
    return () => observer.disconnect();
  }, [hasMore, playerOpen, autoAppendAvailable, scrollRef, appendPage, shown, category, query]);

  const openPlayer = useCallback(
    (index: number, trigger: HTMLButtonElement) => {
      generation.current += 1;
      playerScroll.current = scrollRef.current?.scrollTop ?? 0;
      playerTrigger.current = trigger;
      setSession({ videos: filtered, index });
    },
    [filtered, scrollRef],
  );

  const closePlayer = useCallback(() => {
    setSession(null);
    const scroller = scrollRef.current;
    if (scroller) scroller.scrollTop = playerScroll.current;
  }, [scrollRef]);

  // The page beneath an open player is hidden (it would only be painted again under every video
  // frame), so the card that opened it takes the focus back once the player has gone.
  useLayoutEffect(() => {
    if (playerOpen) return;
    const trigger = playerTrigger.current;
    playerTrigger.current = null;
    if (trigger?.isConnected) trigger.focus({ preventScroll: true });
  }, [playerOpen]);

  const onFocusHandled = useCallback(() => setFocusIndex(null), []);

  const summary = `${caseVideoSourceLabel(data.source, stale)} · ${groupedCount(catalog.videos.length)} 条案例影像`;

  return (
    <>
      <Heading summary={summary} status={status} />
      <div className="case-videos__toolbar">
        <div className="case-videos__tabs" role="tablist" aria-label="案例视频分类">
          {tabs.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              className="chip"
              aria-selected={tab.id === category}
              onClick={() => setCategory(tab.id)}
            >
              <span>{tab.title}</span>
              <span className="chip__count">{groupedCount(tab.count)}</span>
            </button>
          ))}
        </div>
        <label className="search-field case-videos__search">
          <Search size={16} aria-hidden="true" />
          <input type="search" value={query} placeholder="搜索视频标题" aria-label="搜索视频标题" onChange={(event) => setQuery(event.target.value)} />
          {query !== '' ? (
            <button type="button" className="case-videos__search-clear" aria-label="清除搜索" title="清除搜索" onClick={() => setQuery('')}>
              <X size={15} aria-hidden="true" />
            </button>
          ) : null}
        </label>
      </div>
      {filtered.length === 0 ? (
        <div className="case-videos__empty">
          <SearchX size={28} aria-hidden="true" />
          <p className="case-videos__empty-title">没有找到匹配的视频</p>
          <p className="case-videos__empty-text">换一个分类或关键词继续查看。</p>
        </div>
      ) : (
        <CaseVideoGrid
          videos={revealedVideos}
          categoryById={categoryById}
          scrollRef={scrollRef}
          onSelect={openPlayer}
          focusIndex={focusIndex}
          onFocusHandled={onFocusHandled}
        />
      )}
      {filtered.length > 0 ? (
        <div ref={footerRef} className="case-videos__footer">
          <p className="case-videos__footer-status" role="status" aria-live="polite">
            {caseFooterText(shown, filtered.length)}
          </p>
          {hasMore ? (
            <button type="button" className="button-secondary button-secondary--pill case-videos__more" onClick={() => appendPage('button')}>
              继续浏览
            </button>
          ) : null}
        </div>
      ) : null}
      {session ? (
        <CaseReelPlayer
          videos={session.videos}
          initialIndex={session.index}
          categoryById={categoryById}
          muted={muted}
          onMutedChange={setMuted}
          onClose={closePlayer}
        />
      ) : null}
    </>
  );
}
