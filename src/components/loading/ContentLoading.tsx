import type { ReactElement } from 'react';
import '../../styles/loading.css';

export type ContentLoadingVariant = 'showroom' | 'detail' | 'company' | 'documents' | 'products' | 'videos';
export type ContentLoadingVideoAspect = 'landscape' | 'portrait';
export type ContentLoadingVideoLayout = 'featured' | 'courses' | 'recordings' | 'grid';

export interface ContentLoadingProps {
  variant?: ContentLoadingVariant;
  /** Announced to assistive technology and names the busy region. */
  label?: string;
  /** A real page title for the header; skeleton lines stand in without one. */
  title?: string;
  /** A line above the title. */
  eyebrow?: string;
  header?: boolean;
  filters?: boolean;
  /** Inside a page that already has its own frame: no outer padding, a lower heading level. */
  embedded?: boolean;
  videoAspect?: ContentLoadingVideoAspect;
  videoLayout?: ContentLoadingVideoLayout;
}

export const DEFAULT_CONTENT_LOADING_LABEL = '正在准备内容';

const FILTER_VARIANTS: ReadonlySet<ContentLoadingVariant> = new Set(['products', 'documents', 'videos']);

function blocks(count: number, render: (index: number) => ReactElement): ReactElement[] {
  return Array.from({ length: count }, (_, index) => render(index));
}

function Bone({ className }: { className: string }) {
  return <span className={`skeleton ${className}`} />;
}

function ShowroomBody() {
  return (
    <div className="content-loading__showroom">
      <Bone className="content-loading__canvas" />
      <div className="content-loading__rail">{blocks(7, (index) => <Bone key={index} className="content-loading__rail-item" />)}</div>
    </div>
  );
}

function DetailBody() {
  return (
    <div className="content-loading__detail">
      <Bone className="content-loading__image" />
      <div className="content-loading__copy">
        <Bone className="content-loading__title-bar" />
        {blocks(4, (index) => <Bone key={index} className="content-loading__copy-line" />)}
        <Bone className="content-loading__action" />
      </div>
    </div>
  );
}

function DocumentsBody() {
  return (
    <div className="content-loading__documents">
      <div className="content-loading__results-heading">
        <Bone className="content-loading__results-title" />
        <Bone className="content-loading__results-count" />
      </div>
      <div className="content-loading__rows">
        {blocks(6, (index) => (
          <div key={index} className="content-loading__row">
            <Bone className="content-loading__file-icon" />
            <div className="content-loading__row-text">
              <Bone className="content-loading__row-meta" />
              <Bone className="content-loading__row-title" />
              <Bone className="content-loading__row-description" />
            </div>
            <Bone className="content-loading__row-side" />
            <Bone className="content-loading__row-arrow" />
          </div>
        ))}
      </div>
    </div>
  );
}

function Card({ className = '' }: { className?: string }) {
  return (
    <div className={`content-loading__card ${className}`.trim()}>
      <Bone className="content-loading__card-media" />
      <Bone className="content-loading__card-title" />
      <Bone className="content-loading__card-meta" />
    </div>
  );
}

function ProductsBody() {
  return (
    <div className="content-loading__products">
      <div className="content-loading__index">
        <Bone className="content-loading__index-heading" />
        {blocks(10, (index) => <Bone key={index} className="content-loading__index-row" />)}
      </div>
      <div className="content-loading__product-canvas">
        <div className="content-loading__product-toolbar">
          <Bone className="content-loading__product-count" />
          <Bone className="content-loading__product-search" />
        </div>
        <div className="content-loading__grid content-loading__grid--products">{blocks(10, (index) => <Card key={index} />)}</div>
      </div>
    </div>
  );
}

function videoCardCount(aspect: ContentLoadingVideoAspect, layout: ContentLoadingVideoLayout): number {
  if (aspect === 'portrait') return 6;
  if (layout === 'featured') return 3;
  if (layout === 'grid') return 4;
  return 2;
}

function VideosBody({ aspect, layout }: { aspect: ContentLoadingVideoAspect; layout: ContentLoadingVideoLayout }) {
  const featured = aspect !== 'portrait' && layout === 'featured';
  return (
    <div className={`content-loading__grid content-loading__grid--videos content-loading__grid--${aspect === 'portrait' ? 'portrait' : layout}`}>
      {blocks(videoCardCount(aspect, layout), (index) => (
        <Card key={index} className={featured && index === 0 ? 'content-loading__card--featured' : ''} />
      ))}
    </div>
  );
}

/**
 * The skeleton of a page while its content is prepared: a busy region named by `label`, an
 * optional header, filter chips for list pages and a body shaped like the page. Skeletons carry no
 * invented labels or counts.
 */
export function ContentLoading({
  variant = 'documents',
  label = DEFAULT_CONTENT_LOADING_LABEL,
  title,
  eyebrow,
  header = true,
  filters = true,
  embedded = false,
  videoAspect = 'landscape',
  videoLayout = 'featured',
}: ContentLoadingProps) {
  const Heading = embedded ? 'h2' : 'h1';
  let body: ReactElement;
  switch (variant) {
    case 'showroom':
      body = <ShowroomBody />;
      break;
    case 'detail':
    case 'company':
      body = <DetailBody />;
      break;
    case 'products':
      body = <ProductsBody />;
      break;
    case 'videos':
      body = <VideosBody aspect={videoAspect} layout={videoLayout} />;
      break;
    default:
      body = <DocumentsBody />;
  }

  return (
    <section
      className={`content-loading content-loading--${variant}${embedded ? ' content-loading--embedded' : ''}`}
      aria-busy="true"
      aria-label={label}
      data-variant={variant}
    >
      <p className="content-loading__status" role="status">
        {label}
      </p>
      {header ? (
        <header className="content-loading__header">
          {title ? (
            <div className="content-loading__heading">
              {eyebrow ? <p className="content-loading__eyebrow">{eyebrow}</p> : null}
              <Heading className="content-loading__title">{title}</Heading>
            </div>
          ) : (
            <div className="content-loading__heading" aria-hidden="true">
              <Bone className="content-loading__eyebrow-line" />
              <Bone className="content-loading__title-line" />
            </div>
          )}
          <Bone className="content-loading__search" />
        </header>
      ) : null}
      {filters && FILTER_VARIANTS.has(variant) ? (
        <div className="content-loading__filters" aria-hidden="true">
          {blocks(8, (index) => <Bone key={index} className="content-loading__filter" />)}
        </div>
      ) : null}
      <div className="content-loading__body" aria-hidden="true">
        {body}
      </div>
    </section>
  );
}
