import { describe, expect, it } from 'vitest';
import type { LegacyCasesContent, ManagedDocuments, ProductsContent } from '../../content';
import { buildSearchEntries, matchScore, normalizeSearchText, prepareSearchEntriesInSlices, searchEntries, type SearchEntry, type SearchFilter, type SearchPermissions } from './searchIndex';

const ALL: SearchPermissions = { canUseShowroom: true, canUseFactoryLive: true, canUseKnowledge: true };

const products = {
  categories: [],
  materialCollections: [],
  products: [
    { id: 'door/1', title: '云白门板', subtitle: '', category: '门板系列', description: '适合智慧展厅陈列', source: '', imageUrl: null, thumbnailUrl: 'https://cdn/t.jpg', imageResource: null, collection: null, isMaterialSample: false, highlights: ['哑光白色', ''] },
    { id: 'ab', title: 'ABC 柜体', subtitle: '柜体', category: '柜体系列', description: '', source: '', imageUrl: null, thumbnailUrl: null, imageResource: null, collection: null, isMaterialSample: false, highlights: [] },
  ],
} as unknown as ProductsContent;

const legacyCases = {
  categories: [],
  cases: [{ id: 'c1', title: '展厅旧案', subtitle: '客厅', categoryId: 'modern', description: '', imageUrl: 'https://cdn/c.jpg', thumbnailUrl: '', aspectRatio: 1 }],
} as unknown as LegacyCasesContent;

const documents = {
  schemaVersion: 1,
  remoteDocumentsBaseUrl: '',
  sections: [{ id: 'manuals', title: '产品手册', subtitle: '' }],
  documents: [
    { id: 'd 1', title: '安装手册', subtitle: '安装说明', typeLabel: 'PDF', section: 'manuals', isListed: true },
    { id: 'd2', title: '隐藏资料', subtitle: '', typeLabel: 'PDF', section: 'manuals', isListed: false },
  ],
} as unknown as ManagedDocuments;

const entries = buildSearchEntries({ products, legacyCases, documents }, ALL);
const byId = (id: string) => entries.find((entry) => entry.id === id)!;
const first = entries[0]!;

describe('search scoring', () => {
  it.each([
    ['empty query matches everything', 'feature', '  ', 1],
    ['exact title', 'smart-showroom', '智慧展厅', 100],
    ['title prefix', 'smart-showroom', '智慧', 86],
    ['title contains', 'smart-showroom', '展厅', 72],
    ['subtitle', 'product:door/1', '智慧展厅', 54],
    ['keywords', 'smart-showroom', '门墙柜', 42],
    ['two parts spread over fields', 'product:door/1', '门板 白色', 30],
    ['no match', 'smart-showroom', '沙发', 0],
    ['spaces inside one part are ignored', 'smart-showroom', ' 智 慧 展 厅 ', 100],
    ['full-width letters and case', 'product:ab', 'ａｂｃ柜体', 100],
    ['one part of two missing', 'product:door/1', '门板 黑色', 0],
    ['a match running from the title into the subtitle counts for neither', 'product:door/1', '门板适合', 0],
    ['parts may each lie anywhere in the joined fields', 'product:door/1', '板适 白色', 30],
  ])('%s', (_name, id, query, score) => {
    const entry = id === "feature" ? first : byId(id);
    expect(matchScore(entry, query)).toBe(score);
  });

  it('normalises with NFKC, lower case and no whitespace', () => {
    expect(normalizeSearchText(' Ｎｉｖｒａ\tＡＩ\u3000设计 ')).toBe('nivraai设计');
  });
});

describe('search ranking', () => {
  it('puts the title match ahead of a subtitle or keyword match and counts per kind', () => {
    const { results, counts } = searchEntries(entries, '智慧展厅', 'all');
    expect(results.map((entry) => entry.id)).toEqual(['smart-showroom', 'product:door/1']);
    expect(counts).toEqual({ all: 2, feature: 1, product: 1, case: 0, document: 0 });
  });

  it('orders equal scores by Chinese collation and keeps counts under a filter', () => {
    const all = searchEntries(entries, '展厅', 'all');
    expect(all.results[0]?.id).toBe('case:c1'); // 72, and 展厅旧案 sorts before 智慧展厅 (zhan-t before zhi)
    expect(all.results.slice(0, 2).map((entry) => entry.id).sort()).toEqual(['case:c1', 'smart-showroom']);
    const cases = searchEntries(entries, '展厅', 'case');
    expect(cases.results.map((entry) => entry.id)).toEqual(['case:c1']);
    expect(cases.counts).toEqual(all.counts);
  });
});

describe('search pass', () => {
  const extra = (id: string, title: string, subtitle: string, keywords: string, kind: SearchEntry['kind'] = 'product'): SearchEntry =>
    ({ id, kind, title, subtitle, keywords, href: `/${id}`, icon: kind });
  // Repeated titles, empty fields, a first occurrence that runs across two fields before one
  // inside a field ("ab": title "xa" + subtitle "b…", then "ab" inside the subtitle).
  const list = [
    ...entries,
    extra('x1', 'XA', 'BYAB', ''),
    extra('x2', '', '展厅', 'ab'),
    extra('x3', '云白门板', '', '', 'case'),
    extra('x4', 'ab', 'ab', 'ab', 'document'),
    extra('x5', '展厅 ab', '', '门板'),
  ];
  const collator = new Intl.Collator('zh-CN');
  /** The ranking by the rule itself: score, then zh-CN title, then list order. */
  const reference = (query: string, filter: SearchFilter) =>
    list
      .map((entry, index) => ({ entry, index, score: matchScore(entry, query) }))
      .filter(({ entry, score }) => score > 0 && (filter === 'all' || entry.kind === filter))
      .sort((a, b) => b.score - a.score || collator.compare(a.entry.title, b.entry.title) || a.index - b.index)
      .map(({ entry }) => entry.id);

  it.each(['展厅', '智慧展厅', '门板', 'AB', 'ab', 'b', '门板适合', '板适 白色', '门 门', 'a b y', '柜体', '  ', 'Ｘ'])(
    'ranks %j exactly as the scoring rule and title order, under every filter',
    (query) => {
      for (const filter of ['all', 'feature', 'product', 'case', 'document'] as const) {
        const outcome = searchEntries(list, query, filter);
        expect(outcome.results.map((entry) => entry.id), filter).toEqual(reference(query, filter));
        expect(outcome.counts[filter === 'all' ? 'all' : filter]).toBe(reference(query, filter).length);
      }
    },
  );

  // Runs of two entries and a yield at every check: many runs, four merge passes, many slices.
  it('ranks the same after a preparation in slices, reporting progress up to 1', async () => {
    const sliced = [...list].reverse();
    const progress: number[] = [];
    await prepareSearchEntriesInSlices(sliced, { sliceMs: 0, runLength: 2, onProgress: (done) => progress.push(done) });
    expect(progress.length).toBeGreaterThan(3);
    expect(progress.at(-1)).toBe(1);
    expect(progress.every((done, index) => index === 0 || done >= progress[index - 1]!)).toBe(true);
    const inOneGo = [...sliced];
    for (const query of ['展厅', '门板', 'ab', 'b', '板适 白色', '  ']) {
      expect(searchEntries(sliced, query, 'all').results.map((entry) => entry.id), query).toEqual(
        searchEntries(inOneGo, query, 'all').results.map((entry) => entry.id),
      );
    }
  });

  it('stops a preparation in slices when its signal is aborted', async () => {
    const controller = new AbortController();
    const pending = prepareSearchEntriesInSlices([...list], {
      signal: controller.signal,
      sliceMs: 0,
      runLength: 2,
      onProgress: () => controller.abort(),
    });
    await expect(pending).rejects.toThrow();
  });
});

describe('search entry list', () => {
  it('builds routes, keywords and pictures from content; unlisted documents stay out', () => {
    expect(byId('product:door/1')).toMatchObject({ href: '/products/door%2F1', keywords: '门板系列 哑光白色', imageUrl: 'https://cdn/t.jpg', subtitle: '适合智慧展厅陈列' });
    expect(byId('product:ab')).toMatchObject({ subtitle: '柜体', imageUrl: undefined });
    expect(byId('case:c1')).toMatchObject({ href: '/showroom', keywords: 'modern  客厅', imageUrl: 'https://cdn/c.jpg' });
    expect(byId('document:d 1')).toMatchObject({ href: '/documents/d%201', keywords: 'PDF 产品手册' });
    expect(entries.some((entry) => entry.id === 'document:d2')).toBe(false);
  });

  it.each([
    ['no showroom', { ...ALL, canUseShowroom: false }, ['smart-showroom', 'case:c1']],
    ['no factory live', { ...ALL, canUseFactoryLive: false }, ['factory-live']],
    ['no knowledge', { ...ALL, canUseKnowledge: false }, ['knowledge-assistant']],
  ])('permissions hide entries: %s', (_name, permissions, hidden) => {
    const limited = buildSearchEntries({ products, legacyCases, documents }, permissions);
    const ids = limited.map((entry) => entry.id);
    for (const id of hidden) expect(ids).not.toContain(id);
    expect(limited.length).toBe(entries.length - hidden.length);
    expect(searchEntries(limited, '展厅', 'all').counts.case).toBe(permissions.canUseShowroom ? 1 : 0);
  });
});
