// "资料中心": the brand's documents by section, with a text filter kept per page state.

import { useEffect, useMemo, useRef, useState } from 'react';
import { Link } from 'react-router';
import { Bot, ChevronRight, FileText, RotateCw, Search } from 'lucide-react';
import { usePageState } from '../hooks/usePageState';
import { LoadingState } from '../components/loading';
import { useDocumentCatalogue } from './documents/documentCatalogue';
import { prepareReader } from './documents/readerPreload';
import { ALL_SECTIONS, documentTarget, effectiveSection, filterLibrary, indexLibrary, sectionCounts, SOURCE_DESCRIPTIONS } from './documents/library';
import '../styles/buttons.css';
import '../styles/controls.css';
import './documents/documents.css';

export interface DocumentsPageProps {
  /** Whether the account may use the knowledge features. */
  canUseKnowledge: boolean;
}

/** Rows shown at first and added per "显示更多". */
export const DOCUMENT_ROWS_PAGE = 60;

export function DocumentsPage({ canUseKnowledge }: DocumentsPageProps) {
  // Its own read only: the catalogue it shows is kept for the reader opened from it.
  const { data, error, loading, retry } = useDocumentCatalogue();
  const [storedSection, setSection] = usePageState('documents.section', ALL_SECTIONS);
  const [query, setQuery] = usePageState('documents.query', '');
  const [shownRows, setShownRows] = useState(DOCUMENT_ROWS_PAGE);
  const tabsRef = useRef<HTMLDivElement>(null);
  const resultsRef = useRef<HTMLElement>(null);
  const sectionChanged = useRef(false);

  const indexed = useMemo(() => (data ? indexLibrary(data) : []), [data]);
  const counts = useMemo(() => sectionCounts(indexed), [indexed]);
  const section = data ? effectiveSection(data, storedSection) : ALL_SECTIONS;
  const results = useMemo(() => filterLibrary(indexed, section, query), [indexed, section, query]);

  useEffect(() => setShownRows(DOCUMENT_ROWS_PAGE), [section, query]);

  // After a section switch, bring the results' start into view when it lies under the pinned tabs.
  useEffect(() => {
    if (!sectionChanged.current) return;
    sectionChanged.current = false;
    const tabs = tabsRef.current?.getBoundingClientRect();
    const results = resultsRef.current;
    if (tabs && results && results.getBoundingClientRect().top < tabs.bottom) results.scrollIntoView({ block: 'start' });
  }, [section]);

  const chooseSection = (id: string) => {
    sectionChanged.current = true;
    setSection(id);
  };

  const header = (
    <header className="documents-page__header">
      <div>
        <p className="documents-page__eyebrow">品牌资料库</p>
        <h1 className="documents-page__title">资料中心</h1>
      </div>
      <div className="documents-page__tools">
        <label className="search-field documents-page__search">
          <Search size={16} aria-hidden="true" />
          <input
            type="search"
            value={query}
            placeholder="搜索资料名称或类型"
            aria-label="搜索资料"
            onChange={(event) => setQuery(event.target.value)}
          />
        </label>
        {canUseKnowledge ? (
          <Link className="button-secondary documents-button" to="/knowledge">
            <Bot size={16} aria-hidden="true" />
            使用 AI 资料问答
          </Link>
        ) : null}
      </div>
    </header>
  );

  if (!data) {
    if (error && !loading) {
      return (
        <section className="documents-page" aria-label="资料中心">
          {header}
          <div className="documents-page__failure" role="alert">
            <h2>资料目录暂时无法读取</h2>
            <p>{error.message}</p>
            <button type="button" className="button-secondary documents-button" onClick={retry}>
              <RotateCw size={16} aria-hidden="true" />
              重新载入
            </button>
          </div>
        </section>
      );
    }
    return <LoadingState variant="documents" title="资料中心" eyebrow="品牌资料库" label="正在读取资料目录" />;
  }

  const sectionTitle = section === ALL_SECTIONS ? '全部资料' : (data.sections.find((entry) => entry.id === section)?.title ?? '全部资料');
  const tabs = [{ id: ALL_SECTIONS, title: '全部资料', count: indexed.length }, ...data.sections.map((entry) => ({ id: entry.id, title: entry.title, count: counts.get(entry.id) ?? 0 }))];

  return (
    <section className="documents-page" aria-label="资料中心">
      {header}
      <div className="documents-page__tabs" ref={tabsRef} role="group" aria-label="资料分类">
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            className="chip"
            aria-pressed={tab.id === section}
            onClick={() => chooseSection(tab.id)}
          >
            {tab.title}
            <span className="chip__count">{tab.count} 项</span>
          </button>
        ))}
      </div>
      <section className="documents-page__results" ref={resultsRef} aria-labelledby="documents-results-heading">
        <div className="documents-page__results-heading">
          <h2 id="documents-results-heading">{sectionTitle}</h2>
          <p role="status">{results.length} 项结果</p>
        </div>
        {results.length === 0 ? (
          <div className="documents-page__empty">
            <p>没有找到对应资料</p>
            <button
              type="button"
              className="button-secondary documents-button"
              onClick={() => {
                setQuery('');
                setSection(ALL_SECTIONS);
              }}
            >
              查看全部资料
            </button>
          </div>
        ) : (
          <ul className="documents-page__rows">
            {results.slice(0, shownRows).map((document) => (
              <li key={document.id}>
                <Link
                  className="documents-row"
                  to={documentTarget(document)}
                  onPointerEnter={() => prepareReader(document)}
                  onFocus={() => prepareReader(document)}
                >
                  <FileText className="documents-row__icon" size={22} aria-hidden="true" />
                  <span className="documents-row__text">
                    <span className="documents-row__meta">
                      {document.typeLabel} · {SOURCE_DESCRIPTIONS[document.source.type]}
                    </span>
                    <span className="documents-row__title">{document.title}</span>
                    <span className="documents-row__subtitle">{document.subtitle}</span>
                  </span>
                  <span className="documents-row__side">{document.pageCount > 0 ? `${document.pageCount} 页` : '在线'}</span>
                  <ChevronRight className="documents-row__arrow" size={18} aria-hidden="true" />
                </Link>
              </li>
            ))}
          </ul>
        )}
        {results.length > shownRows ? (
          <button type="button" className="button-secondary documents-button documents-page__more" onClick={() => setShownRows((rows) => rows + DOCUMENT_ROWS_PAGE)}>
            显示更多（还有 {results.length - shownRows} 项）
          </button>
        ) : null}
      </section>
    </section>
  );
}
