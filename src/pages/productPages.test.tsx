import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useRef } from 'react';
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProductItem, ProductsContent } from '../content/products';
import { clearPageMemory } from '../hooks/pageMemory';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { usePageScrollRestoration } from '../hooks/usePageScrollRestoration';
import { NIVRA_STATIC_ORIGIN } from '../services/trustedUrls';
import { HomePage } from './HomePage';
import { ProductDetailPage } from './ProductDetailPage';
import { ProductsPage } from './ProductsPage';

const fakes = vi.hoisted(() => ({
  products: null as (() => Promise<unknown>) | null,
  videos: null as (() => Promise<unknown>) | null,
  brand: null as (() => Promise<unknown>) | null,
}));

const never = () => new Promise<never>(() => {});

vi.mock('../content/loaders', () => ({
  loadProducts: () => (fakes.products ?? never)(),
  loadVideos: () => (fakes.videos ?? never)(),
  loadBrand: () => (fakes.brand ?? never)(),
}));

vi.mock('../services/appAuth', () => ({
  authenticatedAppFetch: vi.fn(),
  nivraAppApiUrl: vi.fn(),
  currentAppSession: () => ({ user: { tenantId: 1, dealerId: 101, userId: 10001 } }),
  subscribeAppSession: () => () => {},
}));

vi.mock('../services/contentModules', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services/contentModules')>()),
  subscribeContentModules: () => () => {},
}));

const image = (name: string) => `${NIVRA_STATIC_ORIGIN}/nivra/material-textures/2026-07-24-v1/display/ab/${name}.webp`;
const thumb = (name: string) => `${NIVRA_STATIC_ORIGIN}/nivra/material-textures/2026-07-24-v1/thumbnails/ab/${name}.webp`;

function product(id: string, extra: Partial<ProductItem> = {}): ProductItem {
  return {
    id,
    title: `产品 ${id}`,
    subtitle: '',
    category: '门板系列',
    description: '',
    source: '',
    imageUrl: image(id),
    thumbnailUrl: thumb(id),
    imageResource: null,
    collection: null,
    isMaterialSample: false,
    highlights: [],
    ...extra,
  };
}

const CONTENT: ProductsContent = {
  categories: [{ id: 'door-panel', title: '门板系列', subtitle: '', shortTitle: '门板', category: '门板系列', icon: '', description: '', itemCount: 0 }],
  products: [
    product('p 1', {
      assets: [
        { role: 'hero', label: '主图', sortOrder: 0, imageUrl: image('h'), thumbnailUrl: thumb('h') },
        { role: 'swatch', label: '', sortOrder: 1, imageUrl: image('s'), thumbnailUrl: thumb('s') },
      ],
    }),
    ...Array.from({ length: 40 }, (_, index) => product(`p${index + 2}`)),
  ],
  materialCollections: [],
};

beforeEach(() => {
  resetAsyncDataSnapshots();
  clearPageMemory();
  fakes.products = null;
  fakes.videos = null;
  fakes.brand = null;
});

describe('home page', () => {
  function home(flags: { canUseShowroom?: boolean; canUseFactoryLive?: boolean; canUseKnowledge?: boolean } = {}) {
    return render(
      <MemoryRouter>
        <HomePage {...flags} />
      </MemoryRouter>,
    );
  }

  const links = () => screen.getAllByRole('link').map((link) => link.getAttribute('href'));

  it.each([
    [{}, ['/showroom', '/factory-live', '/knowledge'], ['01', '02', '03']],
    [{ canUseShowroom: false }, ['/factory-live', '/knowledge'], ['01', '02', '03']],
    [{ canUseFactoryLive: false }, ['/showroom', '/knowledge'], ['01', '03']],
    [{ canUseKnowledge: false, canUseShowroom: false }, ['/factory-live'], ['01', '02']],
  ])('flags %j hide the entries they forbid and keep the codes', (flags, allowed, codes) => {
    const view = home(flags);
    for (const route of ['/showroom', '/factory-live', '/knowledge']) {
      expect(links().includes(route)).toBe(allowed.includes(route));
    }
    expect(screen.queryByText('进入智慧展厅') !== null).toBe(allowed.includes('/showroom'));
    expect(screen.queryByText('智慧展厅图片') !== null).toBe(allowed.includes('/showroom'));
    const codesShown = Array.from(view.container.querySelectorAll('.home-smart-card__code')).map((node) => node.textContent);
    expect(codesShown).toEqual(codes);
    for (const route of ['/products', '/case-videos', '/videos', '/documents', '/ai-design', '/search']) expect(links()).toContain(route);
  });

  it('shows "—" and the built-in hero until the content is known', async () => {
    home();
    const figure = (title: string) => within(screen.getByText(title).closest('a')!).getByTestId('library-figure').textContent;
    expect(figure('产品与材质')).toBe('—');
    expect(figure('品牌影片')).toBe('—');
    expect(screen.getByText('让空间、材质与工艺')).toBeTruthy();
    expect(document.querySelector('.home-hero__image')!.getAttribute('src')).toBe('/assets/brand/nivra-hero.jpg');
    expect(figure('智慧展厅图片')).toBe('17,809');
    expect(figure('专业资料')).toBe('24');
  });

  it('fills in the counts and the brand hero once loaded; a failed load keeps "—"', async () => {
    fakes.products = async () => CONTENT;
    fakes.videos = async () => {
      throw new Error('offline');
    };
    fakes.brand = async () => ({ hero: { eyebrow: '品牌', title: '第一行\\n第二行', subtitle: '' }, company: {} });
    home();
    const figure = (title: string) => within(screen.getByText(title).closest('a')!).getByTestId('library-figure').textContent;
    await waitFor(() => expect(figure('产品与材质')).toBe('41'));
    expect(figure('品牌影片')).toBe('—');
    await waitFor(() => expect(Array.from(document.querySelectorAll('.home-hero__title-line'), (line) => line.textContent)).toEqual(['第一行', '第二行']));
    expect(screen.getByText('品牌')).toBeTruthy();
    // A blank text of the brand content falls back to the built-in one.
    expect(screen.getByText('为门店展示、客户沟通与设计提案而构建的全屋一体化内容工作台。')).toBeTruthy();
  });
});

describe('product detail lightbox', () => {
  it('takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async () => {
    fakes.products = async () => CONTENT;
    render(
      <MemoryRouter initialEntries={['/products/p%201']}>
        <Routes>
          <Route path="/products/:productId" element={<ProductDetailPage />} />
        </Routes>
      </MemoryRouter>,
    );
    const expand = await screen.findByRole('button', { name: '全屏查看' });
    expect(screen.getByRole('list', { name: '产品图片' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '查看第 2 张图片' }).textContent).toBe('花色');
    expand.focus();
    fireEvent.click(expand);
    const dialog = screen.getByRole('dialog');
    const close = within(dialog).getByRole('button', { name: '关闭' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: 'Tab' });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(close, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(expand);
  });

  it('reads "未找到该产品" for an id that is not in the content', async () => {
    fakes.products = async () => CONTENT;
    render(
      <MemoryRouter initialEntries={['/products/missing']}>
        <Routes>
          <Route path="/products/:productId" element={<ProductDetailPage />} />
        </Routes>
      </MemoryRouter>,
    );
    expect((await screen.findByRole('alert')).textContent).toContain('未找到该产品');
  });
});

describe('product centre', () => {
  // jsdom has no layout: the page area reports fixed heights, and scrollTop is clamped to them.
  const positions = new WeakMap<Element, number>();
  beforeEach(() => {
    const isScroller = (element: Element) => element.getAttribute('data-testid') === 'scroller';
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return isScroller(this) ? 5000 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return isScroller(this) ? 800 : 0;
    });
    vi.spyOn(Element.prototype, 'scrollTop', 'get').mockImplementation(function (this: Element) {
      return positions.get(this) ?? 0;
    });
    vi.spyOn(Element.prototype, 'scrollTop', 'set').mockImplementation(function (this: Element, value: number) {
      positions.set(this, Math.max(0, Math.min(value, 4200)));
    });
  });

  let navigate: NavigateFunction;
  function Shell() {
    const ref = useRef<HTMLElement>(null);
    navigate = useNavigate();
    usePageScrollRestoration(ref);
    return (
      <main ref={ref} data-testid="scroller">
        <Routes>
          <Route path="/products" element={<ProductsPage />} />
          <Route path="/products/:productId" element={<ProductDetailPage />} />
        </Routes>
      </main>
    );
  }

  it('comes back from a detail page with its filter and scroll position', async () => {
    fakes.products = async () => CONTENT;
    render(
      <MemoryRouter initialEntries={['/products']}>
        <Shell />
      </MemoryRouter>,
    );
    const search = await screen.findByRole('searchbox', { name: '搜索产品' });
    expect(screen.getByText('产品 p 1').closest('a')!.getAttribute('href')).toBe('/products/p%201');
    fireEvent.change(search, { target: { value: ' P1 ' } });
    // "产品 p 1" does not match "p1"; p10 to p19 do.
    expect(screen.getByText('010')).toBeTruthy();
    const scroller = screen.getByTestId('scroller');
    act(() => {
      scroller.scrollTop = 1200;
      scroller.dispatchEvent(new Event('scroll'));
    });
    const card = screen.getByText('产品 p10').closest('a')!;
    expect(card.getAttribute('href')).toBe('/products/p10');
    fireEvent.click(card);
    expect(await screen.findByRole('heading', { name: '产品 p10' })).toBeTruthy();
    act(() => navigate(-1));
    expect((await screen.findByRole('searchbox', { name: '搜索产品' })).getAttribute('value')).toBe(' P1 ');
    expect(scroller.scrollTop).toBe(1200);
  });

  it('keeps the document small: only the rows near the viewport are rendered', async () => {
    fakes.products = async () => ({ ...CONTENT, products: Array.from({ length: 5000 }, (_, index) => product(`bulk-${index}`)) });
    render(
      <MemoryRouter initialEntries={['/products']}>
        <Shell />
      </MemoryRouter>,
    );
    const grid = await waitFor(() => {
      const element = document.querySelector<HTMLElement>('.products-grid');
      if (!element) throw new Error('no grid yet');
      return element;
    });
    expect(grid.dataset.total).toBe('5000');
    expect(grid.children.length).toBeGreaterThan(0);
    expect(grid.children.length).toBeLessThan(100);
    // The rows below the window are stood in for after the grid, not by the grid's own box.
    expect(grid.style.paddingBottom).toBe('');
    expect(Number.parseFloat(document.querySelector<HTMLElement>('.products-grid__rest')!.style.height)).toBeGreaterThan(0);
  });
});
