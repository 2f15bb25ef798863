import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContentLoading, type ContentLoadingProps } from './ContentLoading';
import { ContentRefreshStatus, type ContentRefreshStatusProps } from './ContentRefreshStatus';
import { ErrorState, LoadingState } from './LoadingState';
import { RouteLoading } from './RouteLoading';

afterEach(() => {
  vi.useRealTimers();
  window.location.hash = '';
});

const count = (container: HTMLElement, selector: string) => container.querySelectorAll(selector).length;

describe('ContentLoading', () => {
  it('is a busy region named and announced by its label, with the documents skeleton by default', () => {
    const { container } = render(<ContentLoading />);
    const region = screen.getByRole('region', { name: '正在准备内容' });
    expect(region.getAttribute('aria-busy')).toBe('true');
    expect(screen.getByRole('status').textContent).toBe('正在准备内容');
    expect([count(container, '.content-loading__filter'), count(container, '.content-loading__row'), count(container, '.content-loading__results-heading .skeleton')]).toEqual([8, 6, 2]);
    // Skeletons invent no labels or counts: the label is the only text.
    expect(region.textContent).toBe('正在准备内容');
  });

  it.each<[ContentLoadingProps, Record<string, number>]>([
    [{ variant: 'showroom' }, { '.content-loading__canvas': 1, '.content-loading__rail-item': 7, '.content-loading__filter': 0 }],
    [{ variant: 'detail' }, { '.content-loading__image': 1, '.content-loading__title-bar': 1, '.content-loading__action': 1, '.content-loading__filter': 0 }],
    [{ variant: 'company' }, { '.content-loading__image': 1, '.content-loading__copy-line': 4 }],
    [{ variant: 'products' }, { '.content-loading__index-row': 10, '.content-loading__index-heading': 1, '.content-loading__card': 10, '.content-loading__product-count': 1, '.content-loading__filter': 8 }],
    [{ variant: 'products', filters: false }, { '.content-loading__filter': 0 }],
    [{ variant: 'videos' }, { '.content-loading__card': 3, '.content-loading__card--featured': 1 }],
    [{ variant: 'videos', videoLayout: 'courses' }, { '.content-loading__card': 2, '.content-loading__card--featured': 0 }],
    [{ variant: 'videos', videoLayout: 'recordings' }, { '.content-loading__card': 2 }],
    [{ variant: 'videos', videoLayout: 'grid' }, { '.content-loading__card': 4 }],
    [{ variant: 'videos', videoAspect: 'portrait', videoLayout: 'grid' }, { '.content-loading__card': 6, '.content-loading__grid--portrait': 1, '.content-loading__card--featured': 0 }],
    [{ header: false }, { '.content-loading__header': 0, '.content-loading__search': 0 }],
  ])('draws %o', (props, expected) => {
    const { container } = render(<ContentLoading {...props} />);
    expect(Object.fromEntries(Object.keys(expected).map((selector) => [selector, count(container, selector)]))).toEqual(expected);
  });

  it('shows a real title with its eyebrow instead of skeleton lines', () => {
    render(<ContentLoading title="资料中心" eyebrow="NIVRA KNOWLEDGE" label="正在准备资料" />);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('资料中心');
    expect(screen.getByText('NIVRA KNOWLEDGE')).toBeTruthy();
    expect(screen.getByRole('region', { name: '正在准备资料' })).toBeTruthy();
  });

  it('uses the default label in LoadingState', () => {
    render(<LoadingState variant="videos" embedded />);
    expect(screen.getByRole('region', { name: '正在准备内容' })).toBeTruthy();
  });
});

describe('RouteLoading', () => {
  it.each<[string, string, string | null, string | null, number]>([
    ['/products/p-1', 'detail', '产品详情', null, 0],
    ['/products', 'products', '产品中心', 'PRODUCT SYSTEM / MATERIAL INDEX', 10],
    ['/documents/d-1', 'detail', '资料阅读', null, 0],
    ['/documents', 'documents', '资料中心', 'NIVRA KNOWLEDGE', 0],
    ['/showroom', 'showroom', '智慧展厅', 'NIVRA · IMMERSIVE GALLERY', 0],
    ['/case-videos', 'videos', '案例视频', 'NIVRA · CASE REELS', 6],
    ['/case-videos/featured', 'videos', '案例视频', 'NIVRA · CASE REELS', 3],
    ['/videos', 'videos', '品牌视频', 'NIVRA · BRAND FILMS', 3],
    ['/company', 'company', '公司与品牌介绍', null, 0],
    ['/factory-live', 'videos', '工厂直播', null, 3],
    ['/ai-design/academy', 'videos', 'AI 教学', null, 3],
    ['/knowledge', 'documents', null, null, 0],
  ])('shapes %s', (path, variant, title, eyebrow, cards) => {
    const { container } = render(
      <MemoryRouter initialEntries={[path]}>
        <RouteLoading />
      </MemoryRouter>,
    );
    const region = container.querySelector('.content-loading')!;
    expect(region.getAttribute('data-variant')).toBe(variant);
    expect(screen.queryByRole('heading')?.textContent ?? null).toBe(title);
    expect(container.querySelector('.content-loading__eyebrow')?.textContent ?? null).toBe(eyebrow);
    if (variant === 'videos' || variant === 'products') expect(count(container, '.content-loading__card')).toBe(cards);
  });

  it('reads the path from the URL fragment outside a router', () => {
    window.location.hash = '#/showroom?category=1';
    const { container } = render(<RouteLoading />);
    expect(container.querySelector('.content-loading')?.getAttribute('data-variant')).toBe('showroom');
  });
});

describe('ContentRefreshStatus', () => {
  it.each<[ContentRefreshStatusProps, string | null, string | null]>([
    [{}, null, null],
    [{ stale: true, updateAvailable: true, error: new Error('x'), onRetry: () => {} }, '有新内容可更新', '更新内容'],
    [{ stale: true, error: new Error('x'), onRetry: () => {} }, '暂未同步，正在显示上次内容', '重试'],
    [{ error: new Error('网络不可用'), onRetry: () => {} }, '内容暂时无法更新', '重试'],
    [{ stale: true }, '暂未同步，正在显示上次内容', null],
    [{ stale: true, refreshing: true, onRetry: () => {} }, '暂未同步，正在显示上次内容', '同步中'],
  ])('for %o shows %s with the action %s', (props, message, action) => {
    const { container } = render(<ContentRefreshStatus {...props} />);
    expect(container.querySelector('.content-refresh-status__message')?.textContent ?? null).toBe(message);
    const button = screen.queryByRole('button');
    expect(button?.textContent ?? null).toBe(action);
    if (action === '同步中') expect((button as HTMLButtonElement).disabled).toBe(true);
  });

  it('names the reason of a failed refresh and retries on request', () => {
    const onRetry = vi.fn();
    render(<ContentRefreshStatus error={new Error('网络不可用')} onRetry={onRetry} />);
    expect(screen.getByText('网络不可用')).toBeTruthy();
    expect(screen.getByRole('status').getAttribute('aria-live')).toBe('polite');
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it('takes its props from a page data state, and a prop given as well wins', () => {
    const retry = vi.fn();
    const state = { refreshing: false, stale: true, updateAvailable: false, refreshError: new Error('离线'), retry };
    const view = render(<ContentRefreshStatus state={state} />);
    expect(screen.getByText('暂未同步，正在显示上次内容')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(retry).toHaveBeenCalledTimes(1);
    view.rerender(<ContentRefreshStatus state={{ ...state, stale: false }} error={new Error('载入失败')} />);
    expect(screen.getByText('载入失败')).toBeTruthy();
    expect(screen.queryByText('离线')).toBeNull();
  });

  it.each([
    [200, false],
    [300, true],
  ])('after a refresh of %i ms showed the indicator: %s', (duration, shown) => {
    vi.useFakeTimers();
    const view = render(<ContentRefreshStatus refreshing />);
    let seen = false;
    for (let elapsed = 0; elapsed < duration; elapsed += 10) {
      act(() => vi.advanceTimersByTime(10));
      const visible = screen.queryByText('正在同步最新内容') !== null;
      if (visible) expect(elapsed + 10).toBeGreaterThanOrEqual(240);
      seen ||= visible;
    }
    expect(seen).toBe(shown);
    view.rerender(<ContentRefreshStatus refreshing={false} />);
    expect(screen.queryByText('正在同步最新内容')).toBeNull();
    // A new refresh waits the full delay again.
    view.rerender(<ContentRefreshStatus refreshing />);
    act(() => vi.advanceTimersByTime(239));
    expect(screen.queryByText('正在同步最新内容')).toBeNull();
  });
});

describe('ErrorState', () => {
  it('shows the message as an alert, with a retry button only when a callback is given', () => {
    const onRetry = vi.fn();
    const view = render(<ErrorState message="案例视频暂时无法打开" onRetry={onRetry} />);
    expect(screen.getByRole('alert').textContent).toContain('案例视频暂时无法打开');
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
    view.rerender(<ErrorState message="无法打开" />);
    expect(screen.queryByRole('button')).toBeNull();
  });
});
