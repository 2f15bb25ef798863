// The product centre: a sticky rail of product systems, an index of collections beside the grid,
// a text filter and the product grid. Choices live in page state for the sign-in session; the
// grid renders only the rows near the viewport, so any catalogue size keeps the document small.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, type ChangeEvent, type ReactNode, type Ref } from 'react';
import { Link } from 'react-router';
import { ArrowUpRight, Box, BrickWall, DoorOpen, Grid3x3, Layers, Package, PackageOpen, Search, Sofa, Wrench, type LucideIcon } from 'lucide-react';
import { ContentLoading, ContentRefreshStatus } from '../components/loading';
import { ProgressiveImage } from '../components/media/ProgressiveImage';
import type { ProductCategory, ProductItem } from '../content/products';
import { useAsyncData } from '../hooks/useAsyncData';
import { usePageState } from '../hooks/usePageState';
import { useWindowedGrid } from '../hooks/useWindowedGrid';
import {
  ALL,
  collectionHeading,
  correctedProductChoices,
  filterProducts,
  FINISHED_PRODUCTS_ID,
  padded,
  productCardImageUrl,
  productCategoryItemCount,
  productCollectionScope,
  productCollectionTitle,
  productDetailPath,
  selectedCategoryName,
  summarizeProductCollections,
} from './productCatalog';
import { loadProductCatalog, PRODUCT_CATALOG_MODULES } from './pageContentLoaders';
import '../styles/controls.css';
import './ProductsPage.css';

const CATEGORY_ICONS: Readonly<Record<string, LucideIcon>> = {
  'wood-door': DoorOpen,
  cabinet: Box,
  'door-panel': Grid3x3,
  'wall-panel': BrickWall,
  'soft-furnishing': Sofa,
  'finished-products': PackageOpen,
  hardware: Wrench,
};

/** Cards whose pictures load at once; the rest load when they come near the viewport. */
const EAGER_CARDS = 10;
/** The rail's height before it is measured: one row of tiles, two on narrower windows. */
const RAIL_FALLBACK_HEIGHT = 88;
const RAIL_FALLBACK_HEIGHT_NARROW = 175;
const NARROW_WINDOW = 1250;

const TEXT = {
  eyebrow: 'PRODUCT SYSTEM / MATERIAL INDEX',
  title: '从产品系统进入，再触摸材质细节',
  lead: '将木门、柜体、门板、墙板、软装、成品与五金置于同一套空间语境中，便于现场讲解和方案搭配。',
  loadFailed: '产品内容载入失败',
} as const;

function PageHeading({ status }: { status?: ReactNode }) {
  return (
    <header className="products-heading">
      <p className="page-heading__eyebrow">{TEXT.eyebrow}</p>
      <h2 className="page-heading__title">{TEXT.title}</h2>
      <p className="page-heading__lead">{TEXT.lead}</p>
      {status ? <div className="products-heading__status">{status}</div> : null}
    </header>
  );
}

export function ProductsPage() {
  const state = useAsyncData(loadProductCatalog, PRODUCT_CATALOG_MODULES);
  const catalog = state.data;
  const [categoryId, setCategoryId] = usePageState('products.category', ALL);
  const [collection, setCollection] = usePageState('products.collection', ALL);
  const [query, setQuery] = usePageState('products.query', '');

  const status = <ContentRefreshStatus state={state} error={state.refreshError ?? state.error} />;

  const categories = catalog?.categories ?? [];
  const products = catalog?.products ?? [];
  const categoryName = selectedCategoryName(categories, categoryId);
  const collections = useMemo(() => summarizeProductCollections(productCollectionScope(products, categoryName)), [products, categoryName]);
  const shown = useMemo(
    () => (catalog ? filterProducts(catalog, { categoryName, collection, query }) : []),
    [catalog, categoryName, collection, query],
  );

  const chooseCategory = useCallback(
    (id: string) => {
      setCategoryId(id);
      setCollection(ALL);
    },
    [setCategoryId, setCollection],
  );

  // Stored choices that the current content no longer has fall back to "all".
  useEffect(() => {
    if (!catalog) return;
    const corrected = correctedProductChoices(catalog.categories, collections, categoryId, collection);
    if (corrected.categoryId !== categoryId) setCategoryId(corrected.categoryId);
    if (corrected.collection !== collection) setCollection(corrected.collection);
  }, [catalog, collections, categoryId, collection, setCategoryId, setCollection]);

  if (!catalog) {
    if (state.error) {
      return (
        <div className="products-page">
          <PageHeading
            status={<ContentRefreshStatus error={state.error.message || TEXT.loadFailed} onRetry={state.retry} />}
          />
        </div>
      );
    }
    return (
      <div className="products-page">
        <PageHeading />
        <ContentLoading variant="products" header={false} filters={false} embedded label="正在载入产品内容" />
      </div>
    );
  }

  return (
    <ProductsWorkbench
      status={status}
      categories={categories}
      products={products}
      categoryId={categoryId}
      collection={collection}
      collections={collections}
      scopeCount={collections.reduce((sum, summary) => sum + summary.itemCount, 0)}
      categoryName={categoryName}
      query={query}
      shown={shown}
      onCategory={chooseCategory}
      onCollection={setCollection}
      onQuery={setQuery}
    />
  );
}

interface WorkbenchProps {
  status: ReactNode;
  categories: readonly ProductCategory[];
  products: readonly ProductItem[];
  categoryId: string;
  collection: string;
  collections: ReturnType<typeof summarizeProductCollections>;
  scopeCount: number;
  categoryName: string | null;
  query: string;
  shown: ProductItem[];
  onCategory(id: string): void;
  onCollection(title: string): void;
  onQuery(text: string): void;
}

function ProductsWorkbench(props: WorkbenchProps) {
  const { categories, products, categoryId, collection, collections, categoryName, shown } = props;
  const pageRef = useRef<HTMLDivElement>(null);
  const railRef = useRef<HTMLElement>(null);
  const workbenchRef = useRef<HTMLDivElement>(null);
  const finishedName = categories.find((category) => category.id === FINISHED_PRODUCTS_ID)?.category ?? null;

  // The rail's real height, so focused and scrolled-to parts of the workbench stop below it.
  useLayoutEffect(() => {
    const page = pageRef.current;
    const rail = railRef.current;
    if (!page || !rail) return undefined;
    const update = () => {
      const height = rail.getBoundingClientRect().height;
      const fallback = window.innerWidth <= NARROW_WINDOW ? RAIL_FALLBACK_HEIGHT_NARROW : RAIL_FALLBACK_HEIGHT;
      page.style.setProperty('--products-rail-height', `${height > 0 ? height : fallback}px`);
    };
    update();
    window.addEventListener('resize', update);
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(update);
    observer?.observe(rail);
    return () => {
      window.removeEventListener('resize', update);
      observer?.disconnect();
    };
  }, []);

  // Only a change of system brings the workbench into view, and only if it has passed under the rail.
  const previousCategory = useRef(categoryId);
  useEffect(() => {
    if (previousCategory.current === categoryId) return;
    previousCategory.current = categoryId;
    const rail = railRef.current;
    const workbench = workbenchRef.current;
    if (!rail || !workbench) return;
    if (workbench.getBoundingClientRect().top < rail.getBoundingClientRect().bottom) {
      workbench.scrollIntoView({ block: 'start', behavior: 'instant' as ScrollBehavior });
    }
  }, [categoryId]);

  const caption = collection !== ALL ? collection : (categoryName ?? '全部产品与材质');

  return (
    <div ref={pageRef} className="products-page">
      <PageHeading status={props.status} />

      <CategoryRail ref={railRef} categories={categories} products={products} categoryId={categoryId} onCategory={props.onCategory} />

      <div ref={workbenchRef} className="products-workbench">
        {collections.length > 0 ? (
          <CollectionIndex
            categoryId={categoryId}
            collection={collection}
            collections={collections}
            scopeCount={props.scopeCount}
            onCollection={props.onCollection}
          />
        ) : null}

        <section className="products-canvas" aria-label="产品列表">
          <div className="products-toolbar">
            <p className="products-toolbar__count" aria-live="polite">
              <span className="products-toolbar__number">{padded(shown.length, 3)}</span>
              <span className="products-toolbar__caption">{caption}</span>
            </p>
            <label className="search-field products-search">
              <Search size={17} strokeWidth={1.7} aria-hidden="true" />
              <input
                type="search"
                aria-label="搜索产品"
                placeholder="搜索型号、系列或材质"
                value={props.query}
                onChange={(event: ChangeEvent<HTMLInputElement>) => props.onQuery(event.target.value)}
              />
            </label>
          </div>
          {shown.length === 0 ? (
            <div className="products-empty">
              <p className="products-empty__title">该系列内容正在整理</p>
              <p className="products-empty__text">可切换到其他产品系统继续浏览。</p>
            </div>
          ) : (
            <ProductGrid products={shown} finishedName={finishedName} />
          )}
        </section>
      </div>
    </div>
  );
}

interface CategoryRailProps {
  ref: Ref<HTMLElement>;
  categories: readonly ProductCategory[];
  products: readonly ProductItem[];
  categoryId: string;
  onCategory(id: string): void;
}

// The rail and the index depend only on the content and the choices, not on the filter text, so a
// keystroke leaves them alone (the memo) and the per-system counts are taken once per content.
const CategoryRail = memo(function CategoryRail({ ref, categories, products, categoryId, onCategory }: CategoryRailProps) {
  const counts = useMemo(() => categories.map((category) => productCategoryItemCount(products, category)), [categories, products]);
  return (
    <nav ref={ref} className="products-rail" aria-label="产品分类">
      <ul className="products-rail__tiles">
        <li>
          <RailTile icon={Layers} title="全部产品" count={`${products.length} 项`} pressed={categoryId === ALL} onClick={() => onCategory(ALL)} />
        </li>
        {categories.map((category, index) => {
          const count = counts[index] ?? 0;
          return (
            <li key={category.id}>
              <RailTile
                icon={CATEGORY_ICONS[category.id] ?? Layers}
                title={category.shortTitle}
                count={count > 0 ? `${count} 项` : '持续更新'}
                pressed={categoryId === category.id}
                onClick={() => onCategory(category.id)}
              />
            </li>
          );
        })}
      </ul>
    </nav>
  );
});

interface CollectionIndexProps {
  categoryId: string;
  collection: string;
  collections: ReturnType<typeof summarizeProductCollections>;
  scopeCount: number;
  onCollection(title: string): void;
}

const CollectionIndex = memo(function CollectionIndex({ categoryId, collection, collections, scopeCount, onCollection }: CollectionIndexProps) {
  const heading = collectionHeading(categoryId);
  return (
    <aside className="products-index" aria-labelledby="products-index-title">
      <header className="products-index__header">
        <div>
          <p className="page-heading__eyebrow">{heading.eyebrow}</p>
          <h3 id="products-index-title" className="products-index__title">
            {heading.title}
          </h3>
        </div>
        <span className="products-index__count">{collections.length}</span>
      </header>
      <ul className="products-index__list">
        <li>
          <button type="button" className="products-index__row" aria-pressed={collection === ALL} onClick={() => onCollection(ALL)}>
            <span className="products-index__position" aria-hidden="true" />
            <span className="products-index__name">全部系列</span>
            <span className="products-index__items">{scopeCount}</span>
          </button>
        </li>
        {collections.map((summary, index) => (
          <li key={summary.title}>
            <button
              type="button"
              className="products-index__row"
              aria-pressed={collection === summary.title}
              onClick={() => onCollection(summary.title)}
            >
              <span className="products-index__position">{padded(index + 1, 2)}</span>
              <span className="products-index__name">{summary.title}</span>
              <span className="products-index__items">{summary.itemCount}</span>
            </button>
          </li>
        ))}
      </ul>
    </aside>
  );
});

function RailTile({ icon: Icon, title, count, pressed, onClick }: { icon: LucideIcon; title: string; count: string; pressed: boolean; onClick(): void }) {
  return (
    <button type="button" className="products-rail__tile" aria-pressed={pressed} onClick={onClick}>
      <Icon className="products-rail__icon" size={20} strokeWidth={1.5} aria-hidden="true" />
      <span className="products-rail__title">{title}</span>
      <span className="products-rail__count">{count}</span>
    </button>
  );
}

function ProductGrid({ products, finishedName }: { products: ProductItem[]; finishedName: string | null }) {
  const gridRef = useRef<HTMLUListElement>(null);
  const visible = useWindowedGrid(gridRef, products.length);
  // Cells have one height per grid (the windowing needs one row pitch): lower when every card is
  // a finished product with its 4:3 frame.
  const finishedOnly = useMemo(
    () => finishedName !== null && products.length > 0 && products.every((product) => product.category === finishedName),
    [products, finishedName],
  );
  const cards: ReactNode[] = [];
  for (let index = visible.start; index < visible.end; index += 1) {
    const product = products[index]!;
    cards.push(<ProductCard key={product.id} product={product} position={index} finished={finishedName !== null && product.category === finishedName} />);
  }
  return (
    <>
      <ul ref={gridRef} className={finishedOnly ? 'products-grid is-finished' : 'products-grid'} style={visible.style} data-total={products.length}>
        {cards}
      </ul>
      <div className="products-grid__rest" style={{ height: visible.spaceAfter }} aria-hidden="true" />
    </>
  );
}

// A card re-renders only when its product, position or shape changes.
const ProductCard = memo(function ProductCard({ product, position, finished }: { product: ProductItem; position: number; finished: boolean }) {
  const image = productCardImageUrl(product);
  const shape = finished ? 'finished' : product.isMaterialSample ? 'sample' : 'product';
  const overline = productCollectionTitle(product) || product.category;
  return (
    <li className="products-grid__item">
      <Link className={`product-card product-card--${shape}`} to={productDetailPath(product.id)}>
        <span className="product-card__frame">
          {image ? (
            <ProgressiveImage className="product-card__image" src={image} alt="" loading={position < EAGER_CARDS ? 'eager' : 'lazy'} />
          ) : (
            <Package className="product-card__placeholder" size={34} strokeWidth={1.3} aria-hidden="true" />
          )}
          <span className="product-card__badge" aria-hidden="true">
            {padded(position + 1, 2)}
          </span>
        </span>
        <span className="product-card__body">
          <span className="product-card__overline">{overline}</span>
          <span className="product-card__title">{product.title}</span>
          <ArrowUpRight className="product-card__arrow" size={17} strokeWidth={1.7} aria-hidden="true" />
        </span>
      </Link>
    </li>
  );
});
