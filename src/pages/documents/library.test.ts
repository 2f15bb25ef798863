import { describe, expect, it } from 'vitest';
import type { ManagedDocument, ManagedDocuments } from '../../content/documents';
import { documentTarget, effectiveSection, filterLibrary, indexLibrary, sectionCounts } from './library';

function doc(id: string, section: string, extra: Partial<ManagedDocument> = {}): ManagedDocument {
  return {
    id,
    title: `${id} 标题`,
    subtitle: '说明',
    typeLabel: '手册',
    kind: 'manual',
    section,
    pageCount: 1,
    access: 'PUBLIC_PRESENTATION',
    isListed: true,
    source: { type: 'pageBundle' },
    ...extra,
  };
}

const LIBRARY: ManagedDocuments = {
  schemaVersion: 1,
  remoteDocumentsBaseUrl: '',
  sections: [
    { id: 'A', title: '甲', subtitle: '' },
    { id: 'B', title: '乙', subtitle: '' },
  ],
  documents: [
    doc('alpha', 'A', { title: 'NIVRA Technical 手册' }),
    doc('beta', 'B', { typeLabel: 'İstanbul Brochure' }),
    doc('hidden', 'A', { isListed: false, title: 'NIVRA hidden' }),
    doc('gamma', 'B', { subtitle: '五金安装' }),
  ],
};

describe('library filter', () => {
  const indexed = indexLibrary(LIBRARY);

  it.each([
    ['ALL', '', ['alpha', 'beta', 'gamma']],
    ['A', '', ['alpha']],
    ['ALL', '  nivra TECHNICAL ', ['alpha']],
    // Matches only the type label.
    ['ALL', 'brochure', ['beta']],
    ['ALL', 'i̇stanbul', ['beta']],
    ['B', '五金', ['gamma']],
    ['A', '五金', []],
    ['ALL', 'hidden', []],
  ])('section %s, query "%s"', (section, query, ids) => {
    expect(filterLibrary(indexed, section, query).map((entry) => entry.id)).toEqual(ids);
  });

  it('counts listed documents per section and drops a vanished section', () => {
    expect(Object.fromEntries(sectionCounts(indexed))).toEqual({ A: 1, B: 2 });
    expect(effectiveSection(LIBRARY, 'B')).toBe('B');
    expect(effectiveSection(LIBRARY, 'GONE')).toBe('ALL');
  });

  it('sends websites to the in-app browser and other documents to the reader', () => {
    expect(documentTarget({ id: 'a b/c', title: 't', source: { type: 'article' } })).toBe('/documents/a%20b%2Fc');
    expect(documentTarget({ id: 'w', title: '官网 &', source: { type: 'website', url: 'https://x.test/?a=1&b=2' } })).toBe(
      '/browser?url=https%3A%2F%2Fx.test%2F%3Fa%3D1%26b%3D2&title=%E5%AE%98%E7%BD%91%20%26',
    );
  });
});
