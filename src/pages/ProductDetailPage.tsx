// One product: its pictures with a media rail and a full-window lightbox, its texts, and stepping
// to the neighbouring products of the same system and collection (arrow keys too).

import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import { ArrowLeft, ChevronLeft, ChevronRight, Maximize2, RotateCw, X } from 'lucide-react';
import { ContentLoading, ContentRefreshStatus, ErrorState } from '../components/loading';
import { useProgressiveImage } from '../components/media/ProgressiveImage';
import type { ProductItem } from '../content/products';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import {
  mediaCaption,
  mediaThumbnailName,
  padded,
  productCollectionTitle,
  productDetailMedia,
  productDetailPath,
  productNeighbours,
  type ProductDetailMediaItem,
} from './productCatalog';
import { loadProductCatalog, PRODUCT_CATALOG_MODULES } from './pageContentLoaders';
import '../styles/buttons.css';
import './ProductDetailPage.css';

/** The route parameter as the product id: URL-decoded once (a broken escape is taken as it stands). */
export function productIdFromRoute(parameter: string): string {
  try {
    return decodeURIComponent(parameter);
  } catch {
    return parameter;
  }
}

export function ProductDetailPage() {
  const { productId: rawId = '' } = useParams();
  const state = useAsyncData(loadProductCatalog, PRODUCT_CATALOG_MODULES);
  const catalog = state.data;

  if (!catalog) {
    if (state.error) {
      return (
        <div className="product-detail">
          <ContentRefreshStatus error={state.error.message || '产品内容载入失败'} onRetry={state.retry} />
        </div>
      );
    }
    return <ContentLoading variant="detail" title="产品详情" label="正在载入产品详情" />;
  }

  const product = catalog.byId.get(productIdFromRoute(rawId));
  if (!product) {
    return (
      <div className="product-detail">
        <ErrorState message="未找到该产品" />
      </div>
    );
  }

  return (
    <ProductDetail
      key={product.id}
      rawId={rawId}
      product={product}
      products={catalog.products}
      status={
        <ContentRefreshStatus state={state} />
      }
    />
  );
}

interface ProductDetailProps {
  rawId: string;
  product: ProductItem;
  products: readonly ProductItem[];
  status: ReactNode;
}

function ProductDetail({ rawId, product, products, status }: ProductDetailProps) {
  const navigate = useNavigate();
  const media = productDetailMedia(product);
  const [storedIndex, setStoredIndex] = usePageState(`product.media:${rawId}`, 0);
  const activeIndex = media.length === 0 ? 0 : Math.min(Math.max(0, storedIndex), media.length - 1);
  const active: ProductDetailMediaItem | undefined = media[activeIndex];
  const image = useProgressiveImage(active?.displayUrl, { thumbnailSrc: active?.thumbnailUrl });
  const [lightboxOpen, setLightboxOpen] = useState(false);
  const neighbours = productNeighbours(products, product);
  const overline = productCollectionTitle(product) || product.category;

  const goTo = useCallback((target: ProductItem | null) => {
    if (target) navigate(productDetailPath(target.id));
  }, [navigate]);

  // Arrow keys step between neighbours; Escape closes the lightbox. Typing in a field is left alone.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'Escape') {
        setLightboxOpen(false);
        return;
      }
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) return;
      if (event.key === 'ArrowLeft' && neighbours.previous) {
        event.preventDefault();
        goTo(neighbours.previous);
      } else if (event.key === 'ArrowRight' && neighbours.next) {
        event.preventDefault();
        goTo(neighbours.next);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [goTo, neighbours.previous, neighbours.next]);

  return (
    <div className="product-detail">
      <div className="product-detail__bar">
        <button type="button" className="button-secondary button-secondary--pill product-detail__back" onClick={() => navigate(-1)}>
          <ArrowLeft size={17} strokeWidth={1.7} aria-hidden="true" />
          返回产品中心
        </button>
        {status}
      </div>

      <div className="product-detail__layout">
        <section className="product-viewer" aria-label="产品图片查看">
          <div className="product-viewer__stage" onDoubleClick={() => setLightboxOpen(true)}>
            {image.src ? (
              <img
                key={image.src}
                className="product-viewer__image"
                src={image.src}
                alt={active ? `${product.title} · ${active.label || '产品图片'}` : product.title}
                data-loading={image.loading ? 'true' : undefined}
              />
            ) : null}
            {image.error ? (
              <button type="button" className="product-viewer__retry" onClick={image.retry}>
                <RotateCw size={16} aria-hidden="true" />
                图片未载入 · 重试
              </button>
            ) : null}
            <button type="button" className="product-viewer__expand" aria-label="全屏查看" title="全屏查看" onClick={() => setLightboxOpen(true)}>
              <Maximize2 size={18} strokeWidth={1.7} aria-hidden="true" />
            </button>
            {media.length > 1 ? (
              <ul className="product-viewer__rail" aria-label="产品图片">
                {media.map((item, index) => {
                  const caption = mediaCaption(item);
                  return (
                    <li key={`${item.displayUrl}#${index}`}>
                      <button
                        type="button"
                        className="product-viewer__thumb"
                        aria-label={mediaThumbnailName(item, index + 1)}
                        aria-current={index === activeIndex ? 'true' : undefined}
                        onClick={() => setStoredIndex(index)}
                      >
                        <img className="product-viewer__thumb-image" src={item.thumbnailUrl} alt="" loading="lazy" width={68} height={52} />
                        {caption ? <span className="product-viewer__caption">{caption}</span> : null}
                      </button>
                    </li>
                  );
                })}
              </ul>
            ) : null}
          </div>
        </section>

        <section className="product-info" aria-labelledby="product-title">
          <p className="product-info__overline">{overline}</p>
          <h2 id="product-title" className="product-info__title">
            {product.title}
          </h2>
          {product.subtitle ? <p className="product-info__subtitle">{product.subtitle}</p> : null}
          {product.description ? <p className="product-info__description">{product.description}</p> : null}
          {product.highlights.length > 0 ? (
            <ul className="product-info__highlights" aria-label="产品亮点">
              {product.highlights.map((highlight, index) => (
                <li key={index} className="product-info__chip">
                  {highlight}
                </li>
              ))}
            </ul>
          ) : null}
          <div className="product-info__stepper">
            <p className="product-info__position">
              {padded(neighbours.index + 1, 2)} / {padded(neighbours.count, 2)}
            </p>
            <div className="product-info__steps">
              <button type="button" className="button-secondary button-secondary--pill product-info__step" disabled={!neighbours.previous} onClick={() => goTo(neighbours.previous)}>
                <ChevronLeft size={17} strokeWidth={1.7} aria-hidden="true" />
                上一款
              </button>
              <button type="button" className="button-secondary button-secondary--pill product-info__step" disabled={!neighbours.next} onClick={() => goTo(neighbours.next)}>
                下一款
                <ChevronRight size={17} strokeWidth={1.7} aria-hidden="true" />
              </button>
            </div>
          </div>
        </section>
      </div>

      {lightboxOpen ? (
        <ProductLightbox title={product.title} item={active} onClose={() => setLightboxOpen(false)} />
      ) : null}
    </div>
  );
}

/** The focusable controls inside an element, in document order. */
function focusableWithin(element: HTMLElement): HTMLElement[] {
  return Array.from(element.querySelectorAll<HTMLElement>('button:not([disabled]), [href], [tabindex]:not([tabindex="-1"])'));
}

/**
 * The active picture over the whole window. Focus moves into the dialog, stays inside it while it
 * is open (Tab wraps) and returns to where it was when it closes.
 */
export function ProductLightbox({ title, item, onClose }: { title: string; item: ProductDetailMediaItem | undefined; onClose(): void }) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeRef.current?.focus();
    return () => {
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key !== 'Tab' || !dialogRef.current) return;
    const focusable = focusableWithin(dialogRef.current);
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (!first || !last) {
      event.preventDefault();
      return;
    }
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    } else if (!dialogRef.current.contains(document.activeElement)) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div ref={dialogRef} className="product-lightbox" role="dialog" aria-modal="true" aria-label={`${title} 全屏查看`} onKeyDown={onKeyDown}>
      {item ? <img className="product-lightbox__image" src={item.displayUrl} alt={`${title} · ${item.label || '产品图片'}`} /> : null}
      <button ref={closeRef} type="button" className="product-lightbox__close" onClick={onClose}>
        <X size={18} strokeWidth={1.8} aria-hidden="true" />
        关闭
      </button>
    </div>
  );
}
