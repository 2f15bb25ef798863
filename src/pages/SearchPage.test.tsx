import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const products = Array.from({ length: 130 }, (_, index) => ({
  id: `p${index}`,
  title: `橡木柜 ${String(index).padStart(3, '0')}`,
  subtitle: '',
  category: '柜体系列',
  description: '',
  imageUrl: null,
  thumbnailUrl: null,
  collection: null,
  highlights: [],
}));

vi.mock('../content/loaders', () => ({
  loadProducts: vi.fn(async () => ({ categories: [], materialCollections: [], products })),
  loadLegacyCases: vi.fn(async () => ({ categories: [], cases: [] })),
  loadDocuments: vi.fn(async () => ({ schemaVersion: 1, remoteDocumentsBaseUrl: '', sections: [], documents: [] })),
}));

const { SearchPage } = await import('./SearchPage');
const loaders = await import('../content/loaders');

let location = '';
function LocationProbe() {
  const current = useLocation();
  location = `${current.pathname}${current.search}`;
  return null;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <SearchPage />
      <LocationProbe />
    </MemoryRouter>,
  );
}

describe('SearchPage', () => {
  beforeEach(() => {
    location = '';
  });

  it('shows results in steps of 60 and starts over when the filter changes', async () => {
    renderAt('/search?q=橡木');
    const rows = async () => screen.getByRole('list', { name: '“橡木”的搜索结果' }).querySelectorAll('li').length;
    await vi.waitFor(async () => expect(await rows()).toBe(60), { timeout: 10_000 });
    const more = screen.getByRole('button', { name: '继续显示 60' });
    fireEvent.click(more);
    expect(await rows()).toBe(120);
    fireEvent.click(screen.getByRole('button', { name: '继续显示 10' }));
    expect(await rows()).toBe(130);
    fireEvent.click(screen.getByRole('button', { name: '产品 · 130' }));
    expect(await rows()).toBe(60);
    expect(screen.getByRole('button', { name: '全部 · 130' })).toBeTruthy();
  }, 20_000);

  it('searches the features while the content is still coming, says so, and then the whole list', async () => {
    let deliver!: () => void;
    vi.mocked(loaders.loadProducts).mockImplementationOnce(
      () => new Promise((resolve) => (deliver = () => resolve({ categories: [], materialCollections: [], products } as never))),
    );
    renderAt('/search?q=柜');
    expect(await screen.findByText('正在准备本地索引，目前只列出功能入口')).toBeTruthy();
    expect(screen.getByRole('button', { name: '产品 · 0' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '功能 · 1' })).toBeTruthy();
    await act(async () => deliver());
    await vi.waitFor(() => expect(screen.getByRole('button', { name: '产品 · 130' })).toBeTruthy(), { timeout: 10_000 });
    expect(screen.queryByText(/正在准备本地索引/)).toBeNull();
  }, 20_000);

  it('mirrors the trimmed query in q and removes it when cleared', async () => {
    renderAt('/search');
    const input = screen.getByRole('searchbox', { name: '搜索产品、案例、资料与功能' });
    await act(async () => fireEvent.change(input, { target: { value: '  展厅 ' } }));
    expect(decodeURIComponent(location)).toBe('/search?q=展厅');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '清空搜索' })));
    expect(location).toBe('/search');
  });
});
