import { act, fireEvent, render } from '@testing-library/react';
import { createRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CaseVideoItem } from '../../services/caseVideoCatalog';
import { NIVRA_STATIC_ORIGIN } from '../../services/trustedUrls';
import { CaseVideoGrid } from './CaseVideoGrid';

const V = `${NIVRA_STATIC_ORIGIN}/nivra/videos/cases`;
const videos: CaseVideoItem[] = Array.from({ length: 130 }, (_, i) => ({ id: `r${i}`, title: `案例 ${i}`, categoryId: 'home', videoUrl: `${V}/r${i}/master.mp4`, sourceOrder: i }));

// Visibility and size watching as the web view offers them, driven by the test.
let reportVisibility: ((entries: Array<{ batch: number; visible: boolean; height?: number }>) => void) | null = null;
class FakeIntersectionObserver {
  private targets: Element[] = [];
  constructor(callback: IntersectionObserverCallback) {
    reportVisibility = (entries) =>
      act(() =>
        callback(
          entries.map(({ batch, visible, height = 0 }) => ({
            target: this.targets.find((t) => (t as HTMLElement).dataset.batch === String(batch))!,
            isIntersecting: visible,
            boundingClientRect: { height } as DOMRectReadOnly,
          })) as unknown as IntersectionObserverEntry[],
          this as unknown as IntersectionObserver,
        ),
      );
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  disconnect() {}
}
class FakeResizeObserver {
  observe() {}
  disconnect() {}
}

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(900);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ height: 40 } as DOMRect);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  reportVisibility = null;
});

function renderGrid(focusIndex: number | null = null, onFocusHandled = vi.fn()) {
  const scrollRef = createRef<HTMLDivElement>();
  const view = render(
    <div ref={scrollRef}>
      <CaseVideoGrid videos={videos} categoryById={new Map()} scrollRef={scrollRef} onSelect={() => {}} focusIndex={focusIndex} onFocusHandled={onFocusHandled} />
    </div>,
  );
  return { ...view, onFocusHandled };
}

const batch = (index: number) => document.querySelector<HTMLElement>(`.case-grid__batch[data-batch="${index}"]`)!;
const cardCount = () => document.querySelectorAll('.case-card').length;

describe('CaseVideoGrid windowing', () => {
  it('renders only nearby batches; far ones keep a recorded or computed height', () => {
    renderGrid();
    // One column measured in the test DOM: card height 900 × 14/9 + 40.
    expect(cardCount()).toBe(60);
    expect(batch(2).classList.contains('is-placeholder')).toBe(true);
    expect(batch(2).style.height).toBe(`${10 * 1440}px`);
    reportVisibility!([
      { batch: 0, visible: false, height: 5000 },
      { batch: 1, visible: true },
    ]);
    expect(cardCount()).toBe(60);
    expect(batch(0).style.height).toBe('5000px');
    expect(batch(1).classList.contains('is-placeholder')).toBe(false);
    expect(document.querySelector('.case-card[data-index="60"]')).not.toBeNull();
  });

  it('a hidden batch button renders its batch and moves focus to its first card, or its last after Shift+Tab', () => {
    renderGrid();
    const reveal2 = batch(2).querySelector('button')!;
    expect(reveal2.textContent).toBe('显示第 121–130 条案例');
    act(() => reveal2.focus());
    expect(document.activeElement).toBe(document.querySelector('.case-card[data-index="120"]'));
    fireEvent.keyDown(window, { key: 'Tab', shiftKey: true });
    act(() => batch(1).querySelector('button')!.focus());
    expect(document.activeElement).toBe(document.querySelector('.case-card[data-index="119"]'));
  });

  it('keeps the focused batch rendered when it scrolls far away, and serves a focus request', () => {
    const { onFocusHandled } = renderGrid(125);
    expect(document.activeElement).toBe(document.querySelector('.case-card[data-index="125"]'));
    expect(onFocusHandled).toHaveBeenCalled();
    reportVisibility!([{ batch: 2, visible: false, height: 300 }]);
    expect(batch(2).classList.contains('is-placeholder')).toBe(false);
  });

  it('renders every batch when visibility watching is unavailable', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    renderGrid();
    expect(cardCount()).toBe(130);
    expect(document.querySelector('.case-grid')!.getAttribute('data-windowing')).toBe('off');
  });
});

describe('CaseVideoGrid on a new list', () => {
  it('shows the new reels in the cards already there, each with its own cover and none of the old ones', () => {
    const covered = (list: CaseVideoItem[], tag: string) => list.map((video) => ({ ...video, title: `${video.title} ${tag}`, coverUrl: `${V}/${video.id}/${tag}.jpg` }));
    const first = covered(videos.slice(0, 3), 'a');
    const second = covered(videos.slice(3, 5), 'b');
    const scrollRef = createRef<HTMLDivElement>();
    const grid = (list: CaseVideoItem[]) => (
      <div ref={scrollRef}>
        <CaseVideoGrid videos={list} categoryById={new Map()} scrollRef={scrollRef} onSelect={() => {}} />
      </div>
    );
    const view = render(grid(first));
    const firstCard = document.querySelector('.case-card');
    const firstCover = firstCard!.querySelector('.case-card__cover');
    view.rerender(grid(second));
    const shown = [...document.querySelectorAll('.case-card')].map((card) => [card.querySelector('.case-card__title')!.textContent, card.querySelector('.case-card__cover')!.getAttribute('src')]);
    expect(shown).toEqual(second.map((video) => [video.title, video.coverUrl]));
    // The card element stays; its cover is a new picture element (a reused one would keep showing
    // the old cover under the new title until the new picture had loaded).
    expect(document.querySelector('.case-card')).toBe(firstCard);
    expect(firstCard!.querySelector('.case-card__cover')).not.toBe(firstCover);
  });
});
