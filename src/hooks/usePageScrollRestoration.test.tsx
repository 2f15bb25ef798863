import { act, render } from '@testing-library/react';
import { useRef, type ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useNavigate, type NavigateFunction } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearPageMemory, readPageScrollPosition } from './pageMemory';
import { SCROLL_RESTORATION_TIMEOUT_MS, usePageScrollRestoration } from './usePageScrollRestoration';

vi.mock('../services/appAuth', () => ({
  authenticatedAppFetch: vi.fn(),
  nivraAppApiUrl: vi.fn(),
  currentAppSession: () => ({ user: { tenantId: 1, dealerId: 101, userId: 10001 } }),
  readAppSession: () => ({ user: { tenantId: 1, dealerId: 101, userId: 10001 } }),
  subscribeAppSession: () => () => {},
}));

// jsdom has no layout: the scroller's heights come from `layout`, and scrollTop is clamped like a
// browser clamps it.
const layout = { scrollHeight: 2000, clientHeight: 100 };
const positions = new WeakMap<Element, number>();

beforeEach(() => {
  clearPageMemory();
  layout.scrollHeight = 2000;
  const isScroller = (element: Element) => element.getAttribute('data-testid') === 'scroller';
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return isScroller(this) ? layout.scrollHeight : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return isScroller(this) ? layout.clientHeight : 0;
  });
  vi.spyOn(Element.prototype, 'scrollTop', 'get').mockImplementation(function (this: Element) {
    return positions.get(this) ?? 0;
  });
  vi.spyOn(Element.prototype, 'scrollTop', 'set').mockImplementation(function (this: Element, value: number) {
    positions.set(this, Math.max(0, Math.min(value, layout.scrollHeight - layout.clientHeight)));
  });
});

afterEach(() => {
  vi.useRealTimers();
});

let navigate: NavigateFunction;

function Page({ items }: { items: number }) {
  const ref = useRef<HTMLDivElement>(null);
  navigate = useNavigate();
  usePageScrollRestoration(ref);
  return (
    <div data-testid="scroller" ref={ref}>
      {Array.from({ length: items }, (_, index) => (
        <p key={index}>{index}</p>
      ))}
    </div>
  );
}

function app(items: number): ReactNode {
  return (
    <MemoryRouter initialEntries={['/documents?section=manual']}>
      <Routes>
        <Route path="*" element={<Page items={items} />} />
      </Routes>
    </MemoryRouter>
  );
}

function scroller(): HTMLElement {
  return document.querySelector('[data-testid="scroller"]')!;
}

function userScrollsTo(top: number) {
  const element = scroller();
  act(() => {
    element.scrollTop = top;
    element.dispatchEvent(new Event('scroll'));
  });
}

/** Visits the list, scrolls to 600, leaves for another page and returns with the back button. */
async function leaveAtAndComeBackShort(top: number, view: ReturnType<typeof render>) {
  userScrollsTo(top);
  act(() => navigate('/documents/reader'));
  expect(readPageScrollPosition('route:/documents?section=manual')).toBe(top);
  layout.scrollHeight = 300;
  view.rerender(app(3));
  act(() => navigate(-1));
}

describe('usePageScrollRestoration', () => {
  it('follows a growing list back to the position the user left', async () => {
    const view = render(app(40));
    await leaveAtAndComeBackShort(600, view);
    expect(scroller().scrollTop).toBe(200);

    layout.scrollHeight = 500;
    await act(async () => view.rerender(app(10)));
    expect(scroller().scrollTop).toBe(400);

    layout.scrollHeight = 2000;
    await act(async () => view.rerender(app(40)));
    expect(scroller().scrollTop).toBe(600);

    // Restoring has ended: later growth leaves the user's position alone.
    userScrollsTo(50);
    layout.scrollHeight = 3000;
    await act(async () => view.rerender(app(60)));
    expect(scroller().scrollTop).toBe(50);
  });

  it.each([
    ['a wheel turn', (element: HTMLElement) => element.dispatchEvent(new Event('wheel'))],
    ['a PageDown key', (element: HTMLElement) => element.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown', bubbles: true }))],
  ])('stops restoring after %s', async (_, interact) => {
    const view = render(app(40));
    await leaveAtAndComeBackShort(600, view);
    act(() => interact(scroller()));
    layout.scrollHeight = 2000;
    await act(async () => view.rerender(app(40)));
    expect(scroller().scrollTop).toBe(200);
  });

  it('gives up after 15 seconds', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const view = render(app(40));
    await leaveAtAndComeBackShort(600, view);
    act(() => vi.advanceTimersByTime(SCROLL_RESTORATION_TIMEOUT_MS - 1));
    layout.scrollHeight = 400;
    await act(async () => view.rerender(app(8)));
    expect(scroller().scrollTop).toBe(300);
    act(() => vi.advanceTimersByTime(1));
    layout.scrollHeight = 2000;
    await act(async () => view.rerender(app(40)));
    expect(scroller().scrollTop).toBe(300);
  });

  it('keeps the unreached position when the user leaves before the page grew tall enough', async () => {
    const view = render(app(40));
    await leaveAtAndComeBackShort(600, view);
    act(() => navigate('/documents/reader'));
    expect(readPageScrollPosition('route:/documents?section=manual')).toBe(600);
  });

  it('returns to the history entry position on back navigation, not the latest position of the route', async () => {
    const view = render(app(40));
    userScrollsTo(600);
    act(() => navigate('/documents/reader'));
    act(() => navigate('/documents?section=manual'));
    userScrollsTo(100);
    act(() => navigate('/documents/reader'));
    act(() => navigate(-3));
    expect(scroller().scrollTop).toBe(600);
    view.unmount();
  });

  it('restores the route position on a new visit through a link', async () => {
    const view = render(app(40));
    userScrollsTo(700);
    act(() => navigate('/documents/reader'));
    act(() => navigate('/documents?section=manual'));
    expect(scroller().scrollTop).toBe(700);
    view.unmount();
  });
});
