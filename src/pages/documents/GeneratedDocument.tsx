// A generated document: the brand brochure built from the brand content, or the fixed pages of
// the other generated documents, shown as a column of printed-looking pages.

import { useEffect, useRef } from 'react';
import type { ManagedDocument } from '../../content/documents';
import { loadBrand } from '../../content/loaders';
import { useAsyncData } from '../../hooks/useAsyncData';
import { BRAND_BROCHURE_ID, FIXED_GENERATED_PAGES, managedBrandBrochurePages, type BrochurePage } from './brochurePages';
import { twoDigits } from './pageGeometry';

export const BROCHURE_TEXT = {
  loading: '正在读取品牌画册…',
  failed: '品牌资料暂时不可用，请稍后重试',
} as const;

const brandLoader = () => loadBrand();

export interface GeneratedDocumentProps {
  document: ManagedDocument;
  /** Zero-based page asked for by the address. */
  initialPage: number | null;
}

function BrochurePages({ document, pages, initialPage }: { document: ManagedDocument; pages: readonly BrochurePage[]; initialPage: number | null }) {
  const list = useRef<HTMLOListElement>(null);
  const total = twoDigits(pages.length);
  // Opened at a page: that page is brought into view once.
  const wanted = initialPage === null ? null : Math.min(pages.length - 1, initialPage);
  useEffect(() => {
    if (wanted === null || wanted <= 0) return;
    list.current?.children[wanted]?.scrollIntoView({ block: 'start' });
  }, [wanted]);

  return (
    <div className="brochure" tabIndex={0} role="region" aria-label={`${document.title}，共 ${pages.length} 页`}>
      <ol className="brochure__pages" ref={list}>
        {pages.map((entry) => (
          <li key={entry.index} className={`brochure-page brochure-page--${entry.tone}`} aria-label={`第 ${entry.index} 页`}>
            <header className="brochure-page__running">
              <span>
                {entry.index} / {total}
              </span>
              <span>{entry.chapter}</span>
            </header>
            {entry.tone === 'cover' ? <p className="brochure-page__document">{document.title}</p> : null}
            <h2 className="brochure-page__title">{entry.title}</h2>
            {entry.lead ? <p className="brochure-page__lead">{entry.lead}</p> : null}
            {entry.sections.length > 0 ? (
              <div className="brochure-page__sections">
                {entry.sections.map((section, k) => (
                  <section key={k} className="brochure-page__section">
                    <p className="brochure-page__section-label">{section.label}</p>
                    {section.title ? <h3>{section.title}</h3> : null}
                    <p>{section.body}</p>
                  </section>
                ))}
              </div>
            ) : null}
            {entry.highlights.length > 0 ? (
              <ol className="brochure-page__highlights">
                {entry.highlights.map((highlight, k) => (
                  <li key={k}>
                    <span className="brochure-page__highlight-number">{twoDigits(k + 1)}</span>
                    {highlight}
                  </li>
                ))}
              </ol>
            ) : null}
            <footer className="brochure-page__footer">{document.typeLabel}</footer>
          </li>
        ))}
      </ol>
    </div>
  );
}

function BrandBrochure({ document, initialPage }: GeneratedDocumentProps) {
  const { data, error, loading } = useAsyncData(brandLoader, 'brand');
  if (!data) {
    if (loading || !error) {
      return (
        <div className="document-reader__notice" role="status">
          <p>{BROCHURE_TEXT.loading}</p>
        </div>
      );
    }
    return (
      <div className="document-reader__notice" role="alert">
        <p>{BROCHURE_TEXT.failed}</p>
      </div>
    );
  }
  return <BrochurePages document={document} pages={managedBrandBrochurePages(data)} initialPage={initialPage} />;
}

export function GeneratedDocument({ document, initialPage }: GeneratedDocumentProps) {
  if (document.id === BRAND_BROCHURE_ID) return <BrandBrochure document={document} initialPage={initialPage} />;
  return <BrochurePages document={document} pages={FIXED_GENERATED_PAGES} initialPage={initialPage} />;
}
