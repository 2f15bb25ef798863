// Local search over the system's features, products, legacy cases and listed documents. The
// content is loaded once per visit; every change of the (deferred) query scores the whole list.

import { useDeferredValue, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';
import { Link, useSearchParams } from 'react-router';
import {
  ArrowRight,
  Bot,
  Clapperboard,
  Factory,
  FileText,
  Film,
  Images,
  LayoutGrid,
  Package,
  Search,
  Sparkles,
  X,
  type LucideProps,
} from 'lucide-react';
import { loadDocuments, loadLegacyCases, loadProducts } from '../content/loaders';
import { ProgressiveImage } from '../components/media/ProgressiveImage';
import {
  allowedFeatureEntries,
  buildSearchEntries,
  filterLabels,
  prepareSearchEntries,
  prepareSearchEntriesInSlices,
  SEARCH_FILTERS,
  searchEntries,
  type SearchContent,
  type SearchEntry,
  type SearchFilter,
  type SearchPermissions,
} from './search/searchIndex';
import '../styles/buttons.css';
import '../styles/controls.css';
import './search/search.css';

export interface SearchPageProps {
  canUseShowroom?: boolean;
  canUseFactoryLive?: boolean;
  canUseKnowledge?: boolean;
}

/** Result rows added per step. */
export const SEARCH_PAGE_SIZE = 60;

const TEXT = {
  placeholder: '搜索产品、案例、资料与功能',
  clear: '清空搜索',
  browseTitle: '快速前往',
  preparing: '正在准备本地索引',
  features: '功能入口',
  filters: '搜索类型筛选',
  more: '继续显示',
  failed: '搜索索引暂时无法读取，请稍后重试',
  empty: '没有找到匹配内容，试试产品名称、材质或资料主题',
} as const;

const ICONS: Record<string, ComponentType<LucideProps>> = {
  'smart-showroom': LayoutGrid,
  'brand-videos': Film,
  'case-videos': Clapperboard,
  'factory-live': Factory,
  'knowledge-assistant': Bot,
  'ai-design': Sparkles,
  product: Package,
  case: Images,
  document: FileText,
};

function EntryIcon({ icon, size = 20 }: { icon: string; size?: number }) {
  const Icon = ICONS[icon] ?? Search;
  return <Icon size={size} strokeWidth={1.6} aria-hidden="true" />;
}

type LoadState = { status: 'loading' } | { status: 'ready'; content: SearchContent } | { status: 'error' };

interface PreparedIndex {
  /** The whole entry list, once prepared for searching. */
  entries: SearchEntry[] | null;
  /** Share of the preparation done, from 0 to 1. */
  progress: number;
}

/** The preparation's progress as the page shows it, in whole percents. */
const percent = (progress: number) => Math.floor(progress * 100);

/**
 * Builds the entry list once the content is loaded and prepares it in slices: a large list takes
 * a second or more to prepare, and the page keeps taking keystrokes and showing its progress
 * meanwhile. A newer list (other permissions) or leaving the page stops the preparation.
 */
function usePreparedEntries(load: LoadState, permissions: SearchPermissions): PreparedIndex {
  const [index, setIndex] = useState<PreparedIndex>({ entries: null, progress: 0 });
  useEffect(() => {
    setIndex({ entries: null, progress: 0 });
    if (load.status !== 'ready') return undefined;
    const controller = new AbortController();
    const list = buildSearchEntries(load.content, permissions);
    prepareSearchEntriesInSlices(list, {
      signal: controller.signal,
      // The page shows whole percents: a slice that does not change the figure renders nothing.
      onProgress: (progress) =>
        setIndex((current) => (current.entries || percent(current.progress) === percent(progress) ? current : { entries: null, progress })),
    }).then(
      (prepared) => setIndex({ entries: prepared, progress: 1 }),
      () => {},
    );
    return () => controller.abort();
  }, [load, permissions]);
  return index;
}

/** Loads products, legacy cases and documents in parallel, once per mount. */
function useSearchContent(): LoadState {
  const [state, setState] = useState<LoadState>({ status: 'loading' });
  useEffect(() => {
    let open = true;
    Promise.all([loadProducts(), loadLegacyCases(), loadDocuments()]).then(
      ([products, legacyCases, documents]) => open && setState({ status: 'ready', content: { products, legacyCases, documents } }),
      () => open && setState({ status: 'error' }),
    );
    return () => {
      open = false;
    };
  }, []);
  return state;
}

/** Keeps the route's `q` equal to the trimmed query, replacing the history entry. */
function useQueryMirror(query: string) {
  const [params, setParams] = useSearchParams();
  useEffect(() => {
    const trimmed = query.trim();
    if ((params.get('q') ?? '') === trimmed && (trimmed !== '' || !params.has('q'))) return;
    const next = new URLSearchParams(params);
    if (trimmed === '') next.delete('q');
    else next.set('q', trimmed);
    setParams(next, { replace: true });
  }, [query, params, setParams]);
}

export function SearchPage({ canUseShowroom = true, canUseFactoryLive = true, canUseKnowledge = true }: SearchPageProps) {
  const [params] = useSearchParams();
  const [query, setQuery] = useState(() => params.get('q') ?? '');
  const [filter, setFilter] = useState<SearchFilter>('all');
  const [visible, setVisible] = useState(SEARCH_PAGE_SIZE);
  const deferredQuery = useDeferredValue(query);
  const inputRef = useRef<HTMLInputElement>(null);
  const load = useSearchContent();
  useQueryMirror(query);

  const permissions = useMemo(() => ({ canUseShowroom, canUseFactoryLive, canUseKnowledge }), [canUseShowroom, canUseFactoryLive, canUseKnowledge]);
  const features = useMemo(() => prepareSearchEntries(allowedFeatureEntries(permissions)), [permissions]);
  const index = usePreparedEntries(load, permissions);
  // Until the whole list is prepared, the feature entries are searched on their own.
  const entries = index.entries ?? features;
  const browsing = deferredQuery.trim() === '';
  const outcome = useMemo(() => (browsing ? null : searchEntries(entries, deferredQuery, filter)), [browsing, entries, deferredQuery, filter]);

  useEffect(() => setVisible(SEARCH_PAGE_SIZE), [deferredQuery, filter]);
  useEffect(() => inputRef.current?.focus(), []);

  const indexed =
    load.status === 'ready' && index.entries
      ? (load.content.products?.products.length ?? 0) +
        (load.content.documents?.documents.length ?? 0) +
        (canUseShowroom ? (load.content.legacyCases?.cases.length ?? 0) : 0)
      : null;
  const preparing = load.status === 'ready' && !index.entries;
  const preparingText = preparing ? `${TEXT.preparing} ${percent(index.progress)}%` : TEXT.preparing;

  return (
    <section className="search-page" aria-labelledby="search-page-eyebrow">
      <header className="search-page__header">
        <p className="search-page__eyebrow" id="search-page-eyebrow">Local Search</p>
        <div className="search-page__field">
          <Search className="search-page__field-icon" size={20} strokeWidth={1.7} aria-hidden="true" />
          <input
            ref={inputRef}
            type="search"
            className="search-page__input"
            value={query}
            placeholder={TEXT.placeholder}
            aria-label={TEXT.placeholder}
            onChange={(event) => setQuery(event.target.value)}
          />
          {query !== '' && (
            <button
              type="button"
              className="search-page__clear"
              aria-label={TEXT.clear}
              onClick={() => {
                setQuery('');
                inputRef.current?.focus();
              }}
            >
              <X size={18} aria-hidden="true" />
            </button>
          )}
        </div>
      </header>

      {browsing || !outcome ? (
        <div className="search-page__browse">
          <div className="search-page__browse-head">
            <h2 className="search-page__heading">{TEXT.browseTitle}</h2>
            <p className="search-page__status" role="status">
              {load.status === 'error' ? TEXT.failed : indexed === null ? preparingText : `已建立 ${indexed} 项内容索引`}
            </p>
          </div>
          <ul className="search-page__features" aria-label={TEXT.features}>
            {allowedFeatureEntries(permissions).map((entry) => (
              <li key={entry.id}>
                <Link className="search-feature" to={entry.href}>
                  <span className="search-feature__icon">
                    <EntryIcon icon={entry.icon} size={22} />
                  </span>
                  <span className="search-feature__title">{entry.title}</span>
                  <span className="search-feature__subtitle">{entry.subtitle}</span>
                </Link>
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <div className="search-page__results">
          {load.status === 'loading' || preparing ? (
            <p className="search-page__status" role="status">
              {`${preparingText}，目前只列出功能入口`}
            </p>
          ) : null}
          <div className="search-page__filters" role="group" aria-label={TEXT.filters}>
            {SEARCH_FILTERS.map((kind) => (
              <button
                key={kind}
                type="button"
                className="chip"
                aria-pressed={filter === kind}
                onClick={() => setFilter(kind)}
              >
                {`${filterLabels[kind]} · ${outcome.counts[kind]}`}
              </button>
            ))}
          </div>
          {outcome.results.length === 0 ? (
            <p className="search-page__empty" role="status">
              {load.status === 'error' ? TEXT.failed : TEXT.empty}
            </p>
          ) : (
            <>
              <ul className="search-page__list" aria-label={`“${deferredQuery}”的搜索结果`}>
                {outcome.results.slice(0, visible).map((entry) => (
                  <li key={entry.id}>
                    <SearchResultRow entry={entry} />
                  </li>
                ))}
              </ul>
              {outcome.results.length > visible && (
                <button type="button" className="button-secondary button-secondary--pill search-page__more" onClick={() => setVisible((count) => count + SEARCH_PAGE_SIZE)}>
                  {`${TEXT.more} ${Math.min(SEARCH_PAGE_SIZE, outcome.results.length - visible)}`}
                </button>
              )}
            </>
          )}
        </div>
      )}
    </section>
  );
}

function SearchResultRow({ entry }: { entry: SearchEntry }) {
  return (
    <Link className="search-result" to={entry.href}>
      <span className="search-result__media">
        {entry.imageUrl ? (
          <ProgressiveImage src={entry.imageUrl} alt="" loading="lazy" className="search-result__image" />
        ) : (
          <EntryIcon icon={entry.icon} />
        )}
      </span>
      <span className="search-result__text">
        <span className="search-result__kind">{filterLabels[entry.kind]}</span>
        <span className="search-result__title">{entry.title}</span>
        {entry.subtitle && <span className="search-result__subtitle">{entry.subtitle}</span>}
      </span>
      <ArrowRight className="search-result__arrow" size={18} aria-hidden="true" />
    </Link>
  );
}
