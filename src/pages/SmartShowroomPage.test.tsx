import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CaseGalleryCatalog, CaseGalleryCategory, CaseGalleryItem } from '../services/caseGalleryCatalog';
import type { ShowroomPolicy } from '../content/showroom';
import { clearPageMemory } from '../hooks/usePageState';
import { resetAsyncDataSnapshots } from '../hooks/useAsyncData';
import { writePageState, readPageStateEntry } from '../hooks/pageMemory';

const mocks = vi.hoisted(() => ({
  load: vi.fn(),
  downloadImage: vi.fn(),
}));

vi.mock('./showroom/loadShowroomPage', () => ({
  SHOWROOM_MODULES: 'case-gallery,showroom',
  loadShowroomPage: mocks.load,
}));

vi.mock('../services/imageDownload', () => ({
  downloadImage: mocks.downloadImage,
}));

import { SmartShowroomPage, SHOWROOM_STATE_KEYS } from './SmartShowroomPage';

// ---------------------------------------------------------------------------------------------
// A small catalogue: two visible tops. "doors" has no images of its own but two below it;
// "styles" has three.

function category(id: string, parentId: string | null, title: string, depth: number, extra: Partial<CaseGalleryCategory> = {}): CaseGalleryCategory {
  return { id, parentId, title, path: [], depth, sortOrder: 0, sourceOrder: 0, directCount: 0, totalCount: 0, isLeaf: false, iconKey: '', ...extra };
}

function item(id: string, categoryId: string, title: string, sortOrder: number, breadcrumb: string[]): CaseGalleryItem {
  const file = (kind: string) => `https://cdn.test/nivra/picture-gallery/r/${kind}/${id}.${kind === 'originals' ? 'jpg' : 'webp'}`;
  return {
    id,
    categoryId,
    title,
    sourceTitle: '',
    breadcrumb,
    sortOrder,
    sourceOrder: 0,
    thumbnailUrl: file('thumbnails'),
    displayUrl: file('display'),
    originalUrl: file('originals'),
    pixelWidth: 0,
    pixelHeight: 0,
    displayWidth: 0,
    displayHeight: 0,
    thumbnailWidth: 0,
    thumbnailHeight: 0,
    sha256: 'a'.repeat(64),
    sourceId: `P${id}`,
  };
}

const catalog: CaseGalleryCatalog = {
  schemaVersion: 2,
  catalogVersion: 'test',
  brand: 'NIVRA',
  rootCategoryId: 'root',
  featuredCategoryIds: [],
  source: { system: 's', branch: 'b', categoryCount: 5, imageCount: 12480 },
  categories: [
    category('root', null, '全部图片', 0),
    category('doors', 'root', '门墙柜', 1, { totalCount: 2 }),
    category('door-leaf', 'doors', '新 工艺', 2, { totalCount: 2, isLeaf: true, path: ['门墙柜', '新 工艺'] }),
    category('styles', 'root', '风格', 1, { totalCount: 3 }),
    category('hidden', 'root', '隐藏', 1),
  ],
  items: [
    item('d1', 'door-leaf', '木门 · 01', 0, ['门墙柜', '新 工艺']),
    item('d2', 'door-leaf', '木门 · 02', 1, ['门墙柜', '新 工艺']),
    item('s1', 'styles', '风格 · 01', 0, ['风格']),
    item('s2', 'styles', '风格 · 02', 1, ['风格']),
    item('s3', 'styles', '风格 · 03', 2, ['风格']),
  ],
};

const policy: ShowroomPolicy = {
  visibleTopCategories: [
    { id: 'doors', title: '', sourceOrder: 0 },
    { id: 'styles', title: '', sourceOrder: 1 },
  ],
  titleAliases: { 风格: '风格一', 新工艺: '工艺展示' },
};

// The progressive-image hook and the neighbour preloads create detached images; each is kept so
// that a test can finish loading one.
let created: HTMLImageElement[] = [];
function finishLoading(url: string) {
  const image = created.find((candidate) => candidate.getAttribute('src') === url);
  if (!image) throw new Error(`no image requested for ${url}`);
  image.dispatchEvent(new Event('load'));
}

async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

async function renderPage() {
  const view = render(<SmartShowroomPage />);
  await flush();
  await screen.findByRole('heading', { name: '智慧展厅' });
  return view;
}

const stageImage = () => document.querySelector<HTMLImageElement>('.showroom-stage__image');
const saveButton = () => screen.getByRole('button', { name: /^保存原图：/ });

beforeEach(() => {
  clearPageMemory();
  resetAsyncDataSnapshots();
  created = [];
  vi.stubGlobal(
    'Image',
    vi.fn(function createImage() {
      const image = document.createElement('img');
      created.push(image);
      return image;
    }),
  );
  mocks.load.mockResolvedValue({ catalog, source: 'network', policy });
  mocks.downloadImage.mockReset();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('SmartShowroomPage', () => {
  it('shows the images of every depth below a top category, with aliased caption and crumbs', async () => {
    await renderPage();
    expect(screen.getByRole('button', { name: /门墙柜/, pressed: true })).toBeTruthy();
    expect(screen.getByText('12,480 幅')).toBeTruthy();
    expect(stageImage()!.getAttribute('src')).toBe(catalog.items[0]!.thumbnailUrl);
    expect(document.querySelector('.showroom-caption')!.textContent).toBe('01 / 02木门 · 01门墙柜 / 工艺展示');
    const thumbs = within(screen.getByRole('group', { name: '图片缩略图' })).getAllByRole('button');
    expect(thumbs.map((thumb) => thumb.getAttribute('aria-label'))).toEqual(['查看第 01 张：木门 · 01', '查看第 02 张：木门 · 02']);
  });

  it('replaces a stale stored selection in the same render, before the correction is stored', async () => {
    writePageState(SHOWROOM_STATE_KEYS.topCategory, 'hidden-away', readPageStateEntry(SHOWROOM_STATE_KEYS.topCategory, '').generation, '');
    writePageState(SHOWROOM_STATE_KEYS.item, 's2', readPageStateEntry(SHOWROOM_STATE_KEYS.item, null).generation, null);
    await renderPage();
    // The first picture the stage asked for already belongs to the first visible top.
    expect(created[0]!.getAttribute('src')).toBe(catalog.items[0]!.displayUrl);
    expect(readPageStateEntry(SHOWROOM_STATE_KEYS.topCategory, '').value).toBe('doors');
    expect(readPageStateEntry(SHOWROOM_STATE_KEYS.item, null).value).toBe('d1');
  });

  it('never keeps the old image after a category switch: the new thumbnail shows until the display image is ready', async () => {
    await renderPage();
    await act(async () => finishLoading(catalog.items[0]!.displayUrl));
    await flush();
    expect(stageImage()!.getAttribute('src')).toBe(catalog.items[0]!.displayUrl);
    expect(stageImage()!.dataset.imageState).toBe('ready');

    fireEvent.click(screen.getByRole('button', { name: /风格一/ }));
    expect(stageImage()!.getAttribute('src')).toBe(catalog.items[2]!.thumbnailUrl);
    expect(stageImage()!.dataset.imageState).toBe('loading');
    expect(screen.getByText('正在加载高清图片')).toBeTruthy();
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);
    await act(async () => finishLoading(catalog.items[2]!.displayUrl));
    await flush();
    expect(stageImage()!.getAttribute('src')).toBe(catalog.items[2]!.displayUrl);
  });

  it('keeps the earlier picture of the same list while the next loads, and saving waits for it', async () => {
    await renderPage();
    await act(async () => finishLoading(catalog.items[0]!.displayUrl));
    await flush();
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect(stageImage()!.getAttribute('src')).toBe(catalog.items[0]!.displayUrl);
    expect(document.querySelector('.showroom-caption__position')!.textContent).toBe('01 / 02');
    expect(screen.getByText('正在切换图片')).toBeTruthy();
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    // Wrapping: next from the last is the first again.
    fireEvent.keyDown(window, { key: 'ArrowDown' });
    expect(readPageStateEntry(SHOWROOM_STATE_KEYS.item, null).value).toBe('d1');
  });

  it('types F in the category search; Escape there still leaves presentation fullscreen', async () => {
    await renderPage();
    const stage = document.querySelector('.showroom-stage')!;
    const search = screen.getByRole('searchbox', { name: '搜索当前体系分类' });
    search.focus();
    const typed = fireEvent.keyDown(search, { key: 'f' });
    expect(typed).toBe(true); // the default action (typing) is not suppressed
    expect(stage.classList.contains('is-presentation')).toBe(false);

    fireEvent.change(search, { target: { value: '工艺' } });
    expect(screen.getByRole('button', { name: /工艺展示.*门墙柜 \/ 工艺展示/ })).toBeTruthy();

    await act(async () => {
      fireEvent.keyDown(document.body, { key: 'F' });
    });
    await flush();
    expect(stage.classList.contains('is-presentation')).toBe(true);
    expect(screen.getByRole('button', { name: '退出全屏' })).toBeTruthy();
    await act(async () => {
      fireEvent.keyDown(search, { key: 'Escape' });
    });
    await flush();
    expect(stage.classList.contains('is-presentation')).toBe(false);
  });

  it('shows a saved notice that clears itself after 6 s, a failure after 8 s', async () => {
    await renderPage();
    await act(async () => finishLoading(catalog.items[0]!.displayUrl));
    await flush();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });

    let finish!: (value: unknown) => void;
    mocks.downloadImage.mockImplementationOnce((request: { onProgress: (p: unknown) => void }) => {
      request.onProgress({ downloadedBytes: 5, totalBytes: 10, percentage: 50 });
      return new Promise((resolve) => (finish = resolve));
    });
    fireEvent.click(saveButton());
    expect(mocks.downloadImage).toHaveBeenCalledWith(
      expect.objectContaining({ url: catalog.items[0]!.originalUrl, title: '木门 · 01', sourceId: 'Pd1', sha256: 'a'.repeat(64) }),
    );
    expect(screen.getByRole('status').textContent).toContain('正在保存 50%');
    expect(saveButton().textContent).toBe('50%');
    await act(async () => finish({ cancelled: false, fileName: '木门-Pd1.jpg' }));
    expect(screen.getByRole('status').textContent).toBe('图片已保存木门-Pd1.jpg');
    act(() => vi.advanceTimersByTime(5_999));
    expect(screen.queryByText('图片已保存')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('图片已保存')).toBeNull();

    mocks.downloadImage.mockRejectedValueOnce('无法写入目标文件：磁盘已满');
    await act(async () => fireEvent.click(saveButton()));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('图片保存失败无法写入目标文件：磁盘已满');
    act(() => vi.advanceTimersByTime(7_999));
    expect(screen.queryByRole('alert')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('alert')).toBeNull();

    mocks.downloadImage.mockRejectedValueOnce(new Error(' '));
    await act(async () => fireEvent.click(saveButton()));
    expect(screen.getByRole('alert').textContent).toContain('图片保存失败，请检查网络、磁盘空间或目标文件夹权限后重试');
    fireEvent.click(screen.getByRole('button', { name: '关闭图片保存提示' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows nothing after a cancelled save dialog', async () => {
    await renderPage();
    await act(async () => finishLoading(catalog.items[0]!.displayUrl));
    await flush();
    let finish!: (value: unknown) => void;
    mocks.downloadImage.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    fireEvent.click(saveButton());
    expect(screen.getByRole('status').textContent).toBe('请选择保存位置木门 · 01');
    expect(saveButton().textContent).toBe('选择位置');
    await act(async () => finish({ cancelled: true }));
    expect(document.querySelector('.showroom-save-notice')).toBeNull();
    expect(saveButton().textContent).toBe('保存原图');
  });

  it('shows the empty-category message when no policy entry is a child of the root', async () => {
    mocks.load.mockResolvedValue({ catalog, source: 'cache', policy: { visibleTopCategories: [{ id: 'door-leaf', title: '', sourceOrder: 0 }], titleAliases: {} } });
    await renderPage();
    expect(screen.getByText('这个分类暂无展厅图片')).toBeTruthy();
    expect(screen.queryByRole('group', { name: '图片缩略图' })).toBeNull();
    expect(readPageStateEntry(SHOWROOM_STATE_KEYS.topCategory, 'x').value).toBe('');
  });

  it('offers a retry when the first load fails', async () => {
    mocks.load.mockRejectedValueOnce(new Error('远程目录暂时无法载入'));
    render(<SmartShowroomPage />);
    expect(await screen.findByText('展厅暂时无法打开')).toBeTruthy();
    expect(screen.getByText('远程目录暂时无法载入')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重新载入' }));
    expect(await screen.findByRole('heading', { name: '智慧展厅' })).toBeTruthy();
  });
});
