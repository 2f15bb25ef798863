import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchPrivateContentAsset, fetchPublicContentPDF } from '../../services/contentAssets';
import { DocumentPdfReader, pdfRenderScale } from './DocumentPdfReader';
import { loadPdfjs } from './pdfjsLoader';

vi.mock('../../services/contentAssets', () => ({ CONTENT_PDF_MAX_BYTES: 100 * 1024 * 1024, fetchPublicContentPDF: vi.fn(), fetchPrivateContentAsset: vi.fn() }));
vi.mock('./pdfjsLoader', async (original) => ({ ...(await original<typeof import('./pdfjsLoader')>()), loadPdfjs: vi.fn() }));

class FakeWorker {
  destroyed = false;
  destroy() {
    this.destroyed = true;
  }
}

/** A renderer whose page renders finish only when the test says so. */
function fakeRenderer(pageCount: number, { failingPage = 0 } = {}) {
  const renders: Array<{ page: number; finish: () => void; fail: (error: unknown) => void; cancelled: boolean }> = [];
  const destroy = vi.fn(async () => {});
  const opened: unknown[] = [];
  const pdf = {
    numPages: pageCount,
    getPage: async (page: number) => ({
      getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale }),
      render: () => {
        if (page === failingPage) return { cancel() {}, promise: Promise.reject(new Error('bad page')) };
        let finish!: () => void;
        let fail!: (error: unknown) => void;
        const promise = new Promise<void>((resolve, reject) => {
          finish = resolve;
          fail = reject;
        });
        const entry = { page, finish, fail, cancelled: false };
        renders.push(entry);
        return {
          promise,
          cancel() {
            entry.cancelled = true;
            fail(Object.assign(new Error('cancelled'), { name: 'RenderingCancelledException' }));
          },
        };
      },
    }),
  };
  const pdfjs = {
    version: '6.1.200',
    PDFWorker: FakeWorker,
    getDocument: (parameters: unknown) => {
      opened.push(parameters);
      return { promise: Promise.resolve(pdf), destroy };
    },
  };
  vi.mocked(loadPdfjs).mockResolvedValue(pdfjs as never);
  return { renders, destroy, opened };
}

const settle = () => act(async () => {});
/** Until a task after the next frame: when the reader starts drawing the next page ahead. */
const painted = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
const position = () => screen.getByText(/^第 \d+ \/ \d+ 页$/).textContent;

beforeEach(() => {
  vi.mocked(fetchPublicContentPDF).mockResolvedValue(new Blob(['%PDF-1.7'], { type: 'application/pdf' }));
  vi.mocked(fetchPrivateContentAsset).mockResolvedValue(new Blob(['%PDF-1.7'], { type: 'application/pdf' }));
});
afterEach(() => vi.clearAllMocks());

describe('PDF reader', () => {
  it('opens the bytes with the served resources and no worker-side fetching', async () => {
    const { opened, renders } = fakeRenderer(3);
    render(<DocumentPdfReader publicUrl="https://cdn.test/nivra/app-content/media/public/a.pdf" />);
    expect(screen.getByText('正在读取资料…')).toBeTruthy();
    await settle();
    expect(fetchPublicContentPDF).toHaveBeenCalledWith('https://cdn.test/nivra/app-content/media/public/a.pdf');
    expect(opened[0]).toMatchObject({
      cMapUrl: '/vendor/pdfjs-dist/6.1.200/cmaps/',
      cMapPacked: true,
      standardFontDataUrl: '/vendor/pdfjs-dist/6.1.200/standard_fonts/',
      wasmUrl: '/vendor/pdfjs-dist/6.1.200/wasm/',
      useWorkerFetch: false,
    });
    expect(new TextDecoder().decode((opened[0] as { data: Uint8Array }).data)).toBe('%PDF-1.7');
    expect(position()).toBe('第 1 / 3 页');
    expect(renders.map((r) => r.page)).toEqual([1]);
  });

  it('fetches a protected file as a PDF of at most 100 MiB through its asset id', async () => {
    fakeRenderer(2);
    render(<DocumentPdfReader assetId="0f8e2c4a-1b2c-4d3e-8f40-123456789abc" />);
    await settle();
    expect(fetchPrivateContentAsset).toHaveBeenCalledWith('0f8e2c4a-1b2c-4d3e-8f40-123456789abc', 'application/pdf', 100 * 1024 * 1024);
    expect(position()).toBe('第 1 / 2 页');
  });

  it.each([
    ['the download fails', () => vi.mocked(fetchPublicContentPDF).mockRejectedValue(new Error('资料文件不是 PDF'))],
    ['the renderer cannot be loaded', () => vi.mocked(loadPdfjs).mockRejectedValue(new Error('chunk'))],
  ])('shows the loading failure when %s', async (_case, arrange) => {
    fakeRenderer(2);
    arrange();
    render(<DocumentPdfReader publicUrl="https://cdn.test/x.pdf" />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('资料暂时无法读取，请返回资料中心重试。');
  });

  it('opens at the asked page, clamped, and turns pages by buttons and keys within the file', async () => {
    const { renders } = fakeRenderer(3);
    render(<DocumentPdfReader publicUrl="https://cdn.test/x.pdf" initialPage={7} />);
    await settle();
    expect(position()).toBe('第 3 / 3 页');
    expect((screen.getByRole('button', { name: '下一页' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    fireEvent.keyDown(window, { key: 'PageUp' });
    fireEvent.keyDown(window, { key: 'PageUp' });
    await settle();
    expect(position()).toBe('第 1 / 3 页');
    expect((screen.getByRole('button', { name: '上一页' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '下一页' }));
    await settle();
    expect(position()).toBe('第 2 / 3 页');
    // Every page change cancels the drawing still in progress; pages passed over quickly are never drawn.
    expect(renders.map((r) => [r.page, r.cancelled])).toEqual([
      [3, true],
      [1, true],
      [2, false],
    ]);
  });

  it('shows a finished page and keeps it until the next one is drawn', async () => {
    const { renders } = fakeRenderer(2);
    render(<DocumentPdfReader publicUrl="https://cdn.test/x.pdf" />);
    await settle();
    const frame = screen.getByTestId('pdf-page');
    expect(frame.dataset.pageState).toBe('rendering');
    await act(async () => renders[0]!.finish());
    expect([frame.dataset.pageState, frame.dataset.renderedPage]).toEqual(['ready', '1']);
    const canvas = frame.querySelector('canvas')!;
    // 600 points wide at scale 1: drawn at scale 2 (1,200 ÷ 600).
    expect([canvas.width, canvas.height, canvas.getAttribute('aria-label')]).toEqual([1200, 1600, '第 1 页']);
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    await settle();
    expect(frame.querySelector('canvas')).toBe(canvas);
    await act(async () => renders[1]!.finish());
    expect(frame.querySelector('canvas')?.getAttribute('aria-label')).toBe('第 2 页');
  });

  it('draws the next page ahead, so a forward turn shows it without drawing again', async () => {
    const { renders } = fakeRenderer(3);
    render(<DocumentPdfReader publicUrl="https://cdn.test/x.pdf" />);
    await settle();
    await act(async () => renders[0]!.finish());
    await settle();
    // Page 2 is drawn ahead once page 1 is on screen.
    await painted();
    await settle();
    expect(renders.map((r) => r.page)).toEqual([1, 2]);
    await act(async () => renders[1]!.finish());
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    await settle();
    const frame = screen.getByTestId('pdf-page');
    expect([frame.dataset.renderedPage, frame.querySelector('canvas')?.getAttribute('aria-label')]).toEqual(['2', '第 2 页']);
    // Then page 3 ahead; turning back instead cancels it and draws page 1 again.
    await painted();
    await settle();
    expect(renders.map((r) => r.page)).toEqual([1, 2, 3]);
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    await settle();
    expect(renders.map((r) => r.page)).toEqual([1, 2, 3, 1]);
    expect([renders[2]!.cancelled, renders[3]!.cancelled]).toEqual([true, false]);
  });

  it('tells a page that cannot be drawn apart from the file', async () => {
    fakeRenderer(2, { failingPage: 2 });
    render(<DocumentPdfReader publicUrl="https://cdn.test/x.pdf" initialPage={1} />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('这一页暂时无法显示。');
    expect(position()).toBe('第 2 / 2 页');
  });

  it('destroys the loading task when the reader closes and opens the next file in the same worker', async () => {
    const { destroy, opened } = fakeRenderer(2);
    const view = render(<DocumentPdfReader publicUrl="https://cdn.test/x.pdf" />);
    await settle();
    view.unmount();
    expect(destroy).toHaveBeenCalledTimes(1);
    render(<DocumentPdfReader publicUrl="https://cdn.test/y.pdf" />);
    await settle();
    const [first, second] = opened as Array<{ worker: FakeWorker }>;
    expect(first!.worker).toBeInstanceOf(FakeWorker);
    expect(second!.worker).toBe(first!.worker);
    // A worker that ended is replaced.
    first!.worker.destroy();
    render(<DocumentPdfReader publicUrl="https://cdn.test/z.pdf" />);
    await settle();
    expect((opened[2] as { worker: FakeWorker }).worker).not.toBe(first!.worker);
  });
});

describe('render scale', () => {
  const a4 = { width: 595, height: 842 };
  it.each([
    // Not laid out yet: 1,200 pixels wide, at most doubled.
    [a4, null, 1, 2],
    [{ width: 1200, height: 1600 }, null, 1, 1],
    [{ width: 2400, height: 3200 }, null, 1, 0.5],
    // Fitted: the height limits a portrait page in a wide place, the width a landscape one.
    [a4, { width: 1400, height: 842 }, 1, 1],
    [a4, { width: 1400, height: 421 }, 2, 1],
    [{ width: 842, height: 595 }, { width: 421, height: 900 }, 1, 0.5],
    // A small page in a large place is not drawn beyond four pixels per point.
    [{ width: 100, height: 100 }, { width: 1000, height: 1000 }, 1, 4],
  ])('page %o in %o at pixel ratio %d is drawn at scale %d', (page, place, ratio, scale) => {
    expect(pdfRenderScale(page, place, ratio)).toBeCloseTo(scale);
  });
});
