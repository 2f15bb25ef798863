// Scroll positions of the showroom's two rails: the thumbnail rail keeps the active picture in
// its middle; the top-category rail moves only when the selected button is not fully in view.

function clampScroll(value: number, railWidth: number, railScrollWidth: number): number {
  const maximum = Math.max(0, railScrollWidth - railWidth);
  return Math.min(Math.max(value, 0), maximum);
}

/** The scroll position that puts the item's centre in the middle of the rail, within range. */
export function centeredThumbnailScrollLeft(railWidth: number, railScrollWidth: number, itemLeft: number, itemWidth: number): number {
  return clampScroll(itemLeft + itemWidth / 2 - railWidth / 2, railWidth, railScrollWidth);
}

/**
 * The scroll position that shows the item: the current one when the item is already fully
 * visible (within `inset` of either edge), else the centred one. A visible selection never moves.
 */
export function visibleCategoryScrollLeft(
  railWidth: number,
  railScrollWidth: number,
  currentLeft: number,
  itemLeft: number,
  itemWidth: number,
  inset = 6,
): number {
  const current = clampScroll(currentLeft, railWidth, railScrollWidth);
  if (!(railWidth > 0) || !(itemWidth > 0)) return current;
  if (itemLeft >= current + inset - 1 && itemLeft + itemWidth <= current + railWidth - inset + 1) return current;
  return centeredThumbnailScrollLeft(railWidth, railScrollWidth, itemLeft, itemWidth);
}
