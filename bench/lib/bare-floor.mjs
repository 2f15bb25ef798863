// The engine's own cost of a visible change, measured in the page's own web view: what a page
// showed after each of its changes is recorded as a flat list of visible pictures and texts
// (place, size, address, text, font), and a bare overlay of the same size and place later shows
// the same lists one after another, each change a plain replacement of absolutely placed elements
// with no framework, no page layout around them and nothing else changing. Its time to the next
// painted frame is the floor for the page's figure of the same change.
//
// Both are strings of in-page script for the test probe's steps:
//   `${recordVisible}` defines recordVisible(root, clip) → a record of what `root` shows inside
//     the rectangle `clip` (a DOMRect-like { left, top, width, height });
//   `${replayBare}` defines async replayBare(records, clip, afterPaint) → the times in ms, one per
//     record after the first (the first fills the overlay).

export const recordVisible = `const recordVisible = (root, clip) => {
    const inside = (r) => r.width > 0 && r.height > 0 && r.right > clip.left && r.left < clip.left + clip.width && r.bottom > clip.top && r.top < clip.top + clip.height;
    const leaves = [];
    for (const element of root.querySelectorAll('*')) {
      const r = element.getBoundingClientRect();
      if (!inside(r)) continue;
      const style = getComputedStyle(element);
      if (style.visibility === 'hidden' || style.display === 'none' || Number(style.opacity) === 0) continue;
      const box = { x: r.left - clip.left, y: r.top - clip.top, w: r.width, h: r.height };
      if (element instanceof HTMLImageElement) {
        if (element.currentSrc) leaves.push({ ...box, src: element.currentSrc, fit: style.objectFit });
        continue;
      }
      // A drawn canvas (a backdrop made small and stretched) is shown as the picture it holds.
      if (element instanceof HTMLCanvasElement) {
        // (a canvas holding another site's picture cannot be read: a plain colour stands for it)
        if (element.width > 0 && element.height > 0) {
          try {
            leaves.push({ ...box, src: element.toDataURL(), fit: 'fill' });
          } catch {
            leaves.push({ ...box, fill: '#3a322b' });
          }
        }
        continue;
      }
      const text = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent).join('').trim();
      if (text) leaves.push({ ...box, text, font: style.font, color: style.color });
    }
    return leaves;
  };`;

export const replayBare = `const replayBare = async (records, clip, afterPaint) => {
    const overlay = document.createElement('div');
    overlay.style.cssText = 'position:fixed;z-index:2147483647;overflow:hidden;contain:strict;background:#0b0a09;left:' + clip.left + 'px;top:' + clip.top + 'px;width:' + clip.width + 'px;height:' + clip.height + 'px';
    document.body.append(overlay);
    const show = (leaves) => {
      const fragment = document.createDocumentFragment();
      for (const leaf of leaves) {
        const node = leaf.src ? new Image() : document.createElement(leaf.fill ? 'div' : 'span');
        node.style.cssText = 'position:absolute;left:' + leaf.x + 'px;top:' + leaf.y + 'px;width:' + leaf.w + 'px;height:' + leaf.h + 'px;white-space:nowrap;overflow:hidden';
        if (leaf.src) {
          node.style.objectFit = leaf.fit;
          node.src = leaf.src;
        } else if (leaf.fill) {
          node.style.background = leaf.fill;
        } else {
          node.style.font = leaf.font;
          node.style.color = leaf.color;
          node.textContent = leaf.text;
        }
        fragment.append(node);
      }
      overlay.replaceChildren(fragment);
    };
    const times = [];
    try {
      show(records[0] ?? []);
      await afterPaint();
      await new Promise((resolve) => setTimeout(resolve, 200));
      for (const leaves of records.slice(1)) {
        const started = performance.now();
        show(leaves);
        await afterPaint();
        times.push(performance.now() - started);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    } finally {
      overlay.remove();
    }
    return times;
  };`;
