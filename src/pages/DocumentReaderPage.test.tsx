import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ManagedDocument, ManagedDocuments, PageManifest } from '../content/documents';
import { loadBrand, loadDocuments } from '../content/loaders';
import { readStoredContent } from '../content/storedContent';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { DocumentReaderPage } from './DocumentReaderPage';
import { forgetDocumentCatalogue } from './documents/documentCatalogue';

vi.mock('../content/loaders', () => ({ loadDocuments: vi.fn(), loadBrand: vi.fn() }));
vi.mock('../content/storedContent', () => ({ readStoredContent: vi.fn() }));

const MANUAL: PageManifest = {
  id: 'manual',
  title: '技术手册',
  spreadCount: 58,
  singlePageCount: 116,
  spreadWidth: 3072,
  spreadHeight: 1536,
  pagePattern: 'pages/manual_%02d.jpg',
  thumbnailPattern: 'thumbnails/manual_%02d.jpg',
};

function doc(id: string, source: ManagedDocument['source'], extra: Partial<ManagedDocument> = {}): ManagedDocument {
  return { id, title: `${id} 标题`, subtitle: '', typeLabel: '手册', kind: 'k', section: 'S', pageCount: 116, access: 'PUBLIC_PRESENTATION', isListed: true, source, ...extra };
}

const LIBRARY: ManagedDocuments = {
  schemaVersion: 1,
  remoteDocumentsBaseUrl: 'https://cdn.test/docs',
  sections: [{ id: 'S', title: '手册', subtitle: '' }],
  documents: [
    doc('manual', { type: 'pageBundle', localUrl: '/content/documents/manual/manifest.json', assetDirectory: 'manuals/manual' }),
    doc('internal', { type: 'pageBundle', assetDirectory: 'x' }, { access: 'INTERNAL_REFERENCE' }),
    doc('broken', { type: 'pageBundle', localUrl: '/content/documents/broken.json', assetDirectory: 'b' }),
    doc('hidden', { type: 'pageBundle', manifest: { ...MANUAL, pageArrangement: 'single_pages', spreadCount: 5, singlePageCount: 5 }, baseUrl: 'https://cdn.test/nivra/app-content/h/' }, { isListed: false }),
    doc('site', { type: 'website', url: 'https://partner.test/' }, { title: '合作品牌官网', pageCount: 0 }),
    doc('care', { type: 'article', body: '保养指南\n一、日常清洁\n1. 用软布擦拭\n<img src=x onerror=alert(1)>', relatedDocumentId: 'manual', relatedActionTitle: null }, { pageCount: 0 }),
    doc('unpublished-article', { type: 'article' }, { pageCount: 0 }),
    doc('nivra-brand', { type: 'generated', localUrl: null }, { typeLabel: '品牌画册' }),
    doc('nivra-cooperation', { type: 'generated', localUrl: null }, { typeLabel: '合作手册' }),
  ],
};

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

async function open(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/documents/:documentId" element={<DocumentReaderPage />} />
        <Route path="*" element={null} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
  await act(async () => {});
  await act(async () => {});
}

beforeEach(() => {
  window.localStorage.clear();
  vi.mocked(loadDocuments).mockResolvedValue(LIBRARY);
  vi.mocked(readStoredContent).mockImplementation((path) =>
    path === '/content/documents/manual/manifest.json' ? Promise.resolve(MANUAL) : Promise.resolve({ ...MANUAL, pagePattern: undefined }),
  );
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1280 });
});

afterEach(() => {
  vi.clearAllMocks();
  forgetDocumentCatalogue();
});

describe('document reader states', () => {
  it('tells an unknown id apart', async () => {
    await open('/documents/nope');
    expect(screen.getByRole('heading', { name: '没有找到这份资料' })).toBeTruthy();
    expect(screen.getByText('资料可能已更新，请返回资料中心重新选择。')).toBeTruthy();
    expect(screen.getByRole('link', { name: '返回资料中心' }).getAttribute('href')).toBe('/documents');
  });

  it('hands a website document to the in-app browser', async () => {
    await open('/documents/site');
    expect(screen.getByText('该内容将在应用内网站视图中打开。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '打开网站' }));
    expect(screen.getByTestId('where').textContent).toBe(
      `/browser?url=${encodeURIComponent('https://partner.test/')}&title=${encodeURIComponent('合作品牌官网')}`,
    );
  });

  it.each([
    ['internal', '分页资料尚未发布'],
    ['broken', '分页清单格式不完整'],
  ])('shows why bundle %s cannot be read', async (id, message) => {
    await open(`/documents/${id}`);
    const alert = screen.getByRole('alert');
    expect(within(alert).getByText('高清资料暂时无法读取')).toBeTruthy();
    expect(within(alert).getByText(message)).toBeTruthy();
    expect(within(alert).getByRole('button', { name: '重新载入' })).toBeTruthy();
  });

  it('builds the reader from the catalogue read before, while its own read is still out, and not after a refused read', async () => {
    await open('/documents/care');
    cleanup();
    vi.mocked(loadDocuments).mockReturnValue(new Promise(() => {}));
    await open('/documents/manual');
    expect(screen.getByRole('heading', { name: 'manual 标题' })).toBeTruthy();
    cleanup();
    vi.mocked(loadDocuments).mockRejectedValue(new Error('内容载入失败（503）'));
    await open('/documents/manual');
    cleanup();
    vi.mocked(loadDocuments).mockReturnValue(new Promise(() => {}));
    await open('/documents/manual');
    expect(screen.queryByRole('heading', { name: 'manual 标题' })).toBeNull();
    expect(screen.getByLabelText('正在打开资料')).toBeTruthy();
  });

  it('shows a catalogue failure with reload and the way back', async () => {
    vi.mocked(loadDocuments).mockRejectedValue(new Error('内容载入失败（503）'));
    await open('/documents/manual');
    expect(screen.getByRole('heading', { name: '资料暂时无法打开' })).toBeTruthy();
    expect(screen.getByText('内容载入失败（503）')).toBeTruthy();
    expect(screen.getByRole('button', { name: '重新载入' })).toBeTruthy();
  });
});

function shownImage(): HTMLImageElement {
  return within(screen.getByTestId('bundle-sheet')).getAllByRole('img')[0] as HTMLImageElement;
}

describe('page bundle reader', () => {
  it('opens the manual at page 37 in single mode: the right half of the 19th spread image', async () => {
    await open('/documents/manual?page=37');
    fireEvent.click(screen.getByRole('button', { name: '单页' }));
    expect(shownImage().getAttribute('src')).toBe('https://cdn.test/docs/manuals/manual/pages/manual_19.jpg');
    expect(shownImage().dataset.half).toBe('right');
    expect(screen.getByText('37 / 116')).toBeTruthy();
    expect(window.localStorage.getItem('nivra.document.progress.manual')).toBe('36');
  });

  it('opens in spread mode on a wide window and turns spreads with the keys', async () => {
    await open('/documents/manual?page=37');
    expect(screen.getByText('19 / 58')).toBeTruthy();
    const spread19 = shownImage();
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(screen.getByText('20 / 58')).toBeTruthy();
    expect(shownImage().getAttribute('src')).toBe('https://cdn.test/docs/manuals/manual/pages/manual_20.jpg');
    // The neighbour stays decoded: turning back shows the very element shown before.
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    expect(shownImage()).toBe(spread19);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(window.localStorage.getItem('nivra.document.progress.manual')).toBe('37');
    // Two presses within one render both count.
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown' }));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown' }));
    });
    expect(screen.getByText('22 / 58')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'PageUp' });
    fireEvent.keyDown(window, { key: 'PageUp' });
    fireEvent.keyDown(window, { key: '+' });
    fireEvent.keyDown(window, { key: '=' });
    expect(screen.getByLabelText('缩放比例').textContent).toBe('150%');
    fireEvent.keyDown(window, { key: 'PageUp' });
    expect(screen.getByLabelText('缩放比例').textContent).toBe('100%');
  });

  it.each([
    ['', '7', '05 / 58'],
    ['?page=0', '7', '05 / 58'],
    ['?page=abc', '7', '05 / 58'],
    ['?page=3', '7', '02 / 58'],
    // A stored page beyond the manual is clamped when the manifest arrives.
    ['', '900', '58 / 58'],
  ])('page parameter "%s" with stored progress %s', async (search, stored, position) => {
    window.localStorage.setItem('nivra.document.progress.manual', stored);
    await open(`/documents/manual${search}`);
    expect(screen.getByText(position)).toBeTruthy();
  });

  it('opens an unlisted document by id and shows the odd last pair as one image', async () => {
    await open('/documents/hidden?page=5');
    expect(screen.getByText('03 / 03')).toBeTruthy();
    const images = within(screen.getByTestId('bundle-sheet')).getAllByRole('img');
    expect(images.map((image) => image.getAttribute('src'))).toEqual(['https://cdn.test/nivra/app-content/h/pages/manual_05.jpg']);
    expect(screen.getByRole('button', { name: '下一页' })).toHaveProperty('disabled', true);
  });
});

describe('articles and generated documents', () => {
  it('renders an article through the sanitised Markdown and offers the related document', async () => {
    await open('/documents/care');
    expect(await screen.findByRole('heading', { level: 1, name: '保养指南' }, { timeout: 5000 })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 2, name: '一、日常清洁' })).toBeTruthy();
    expect(screen.getByRole('listitem').textContent).toBe('1. 用软布擦拭');
    expect(document.querySelector('.markdown-body img, [onerror]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '查看相关图解' }));
    expect(screen.getByTestId('where').textContent).toBe('/documents/manual');
  });

  it('tells an article without text or path apart', async () => {
    await open('/documents/unpublished-article');
    const alert = await screen.findByRole('alert', {}, { timeout: 5000 });
    expect(within(alert).getByText('图文资料暂时无法读取')).toBeTruthy();
    expect(within(alert).getByText('图文资料尚未发布')).toBeTruthy();
  });

  it('shows the fixed pages of a generated document with running numbers and its type label', async () => {
    await open('/documents/nivra-cooperation');
    const pages = screen.getAllByRole('listitem', { name: /^第 \d\d 页$/ });
    expect(pages).toHaveLength(3);
    expect(within(pages[1]!).getByText('02 / 03')).toBeTruthy();
    expect(within(pages[1]!).getByText('门店赋能')).toBeTruthy();
    expect(within(pages[2]!).getByText('合作手册')).toBeTruthy();
    expect(loadBrand).not.toHaveBeenCalled();
  });

  it('builds the brand brochure from the brand content, and says when it is unavailable', async () => {
    vi.mocked(loadBrand).mockResolvedValue({ hero: { title: '艺术筑家' }, company: {}, chapters: [{ id: 'c', index: '01', label: '品牌落地', eyebrow: '', title: '东方人居', lead: '', paragraphs: [], bullets: [] }] });
    await open('/documents/nivra-brand');
    const pages = screen.getAllByRole('listitem', { name: /^第 \d\d 页$/ });
    expect(pages.map((page) => page.querySelector('h2')?.textContent)).toEqual(['艺术筑家', '东方人居']);
    // The cover also carries the document's title.
    expect(within(pages[0]!).getByText('nivra-brand 标题')).toBeTruthy();
    cleanup();
    resetAsyncDataSnapshots();
    vi.mocked(loadBrand).mockRejectedValue(new Error('offline'));
    await open('/documents/nivra-brand');
    expect(screen.getByRole('alert').textContent).toBe('品牌资料暂时不可用，请稍后重试');
  });
});
