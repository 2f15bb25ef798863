import { render } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it } from 'vitest';
import { useWindowedGrid } from './useWindowedGrid';

function Grid({ count, columns }: { count: number; columns?: string | undefined }) {
  const ref = useRef<HTMLUListElement>(null);
  const visible = useWindowedGrid(ref, count);
  const style = columns === undefined ? visible.style : { ...visible.style, '--grid-columns': columns };
  return (
    <ul ref={ref} style={style} data-start={visible.start} data-end={visible.end} data-space-after={visible.spaceAfter}>
      {Array.from({ length: visible.end - visible.start }, (_, index) => (
        <li key={visible.start + index} />
      ))}
    </ul>
  );
}

describe('useWindowedGrid', () => {
  // Without layout the pitch and viewport fall back to their defaults: the same number of rows
  // is rendered whatever the columns, so the rendered count shows which column count was used.
  it.each([
    { columns: '3', perRow: 3 },
    { columns: '2', perRow: 2 },
    { columns: undefined, perRow: 4 },
  ])('takes the columns from --grid-columns ($columns), else the grid template', ({ columns, perRow }) => {
    const { container } = render(<Grid count={1000} columns={columns} />);
    const list = container.querySelector('ul')!;
    const rendered = list.children.length;
    expect(rendered % perRow).toBe(0);
    expect(rendered / perRow).toBe(render(<Grid count={1000} columns="1" />).container.querySelector('ul')!.children.length);
  });

  // Without layout: the fallback pitch of 360 px and the test window's 768 px height, so rows 0–4
  // are rendered (two beyond the viewport).
  it.each([
    { count: 1000, columns: '4', after: (250 - 5) * 360 },
    { count: 25, columns: '4', after: (7 - 5) * 360 },
    { count: 10, columns: '4', after: 0 },
  ])('stands in for the rows below the window after the grid, not in its padding ($count items)', ({ count, columns, after }) => {
    const list = render(<Grid count={count} columns={columns} />).container.querySelector('ul')!;
    expect(Number(list.dataset.spaceAfter)).toBe(after);
    expect(list.style.paddingBottom).toBe('');
  });
});
