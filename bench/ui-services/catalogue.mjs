// Gallery data for the UI services benchmarks: image URLs and a case-gallery-like catalogue of a
// given size, shaped the way the content CDN and the app API hand them out.
import { createHash } from 'node:crypto';

function digest(text) {
  return createHash('sha256').update(text).digest('hex');
}

/** Gallery image URLs as a catalogue holds them: category folders, files named by digest. */
export function galleryUrls(origin, count) {
  const urls = new Array(count);
  for (let index = 0; index < count; index += 1) {
    const sha = digest(`image-${index}`);
    const variant = index % 2 === 0 ? 'display' : 'thumbnails';
    urls[index] = `${origin}/nivra/picture-gallery/whole-home/${variant}/${sha.slice(0, 2)}/${sha}.jpg`;
  }
  return urls;
}

/** A case-gallery catalogue of about `targetBytes` of JSON; returns the text and its item count. */
export function catalogueDocument(origin, targetBytes) {
  const items = [];
  let bytes = 0;
  for (let index = 0; bytes < targetBytes; index += 1) {
    const sha = digest(`case-${index}`);
    const thumb = digest(`thumb-${index}`);
    const item = {
      id: `case-${String(index).padStart(6, '0')}`,
      title: `整家实景 · 现代轻奢客厅 ${index}`,
      subtitle: '尼芙拉全屋定制 · 木作与柜体一体设计',
      categoryPath: ['whole-home', 'living-dining', `style-${index % 12}`],
      imageUrl: `${origin}/nivra/picture-gallery/whole-home/display/${sha.slice(0, 2)}/${sha}.jpg`,
      thumbnailUrl: `${origin}/nivra/picture-gallery/whole-home/thumbnails/${thumb.slice(0, 2)}/${thumb}.jpg`,
      sha256: sha,
      pixelWidth: 3840,
      pixelHeight: 2560,
      sortOrder: index,
    };
    const text = JSON.stringify(item);
    bytes += Buffer.byteLength(text) + 1;
    items.push(text);
  }
  const text = `{"schemaVersion":2,"catalogId":"case-gallery","items":[${items.join(',')}]}`;
  return { text, itemCount: items.length };
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
