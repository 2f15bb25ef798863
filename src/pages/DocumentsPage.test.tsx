import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ManagedDocument, ManagedDocuments } from '../content/documents';
import { loadDocuments } from '../content/loaders';
import { clearPageMemory } from '../hooks/usePageState';
import { DocumentsPage } from './DocumentsPage';
import { loadPdfjs } from './documents/pdfjsLoader';

vi.mock('../content/loaders', () => ({ loadDocuments: vi.fn() }));
vi.mock('./documents/pdfjsLoader', () => ({ loadPdfjs: vi.fn(() => new Promise(() => {})), sharedPdfWorker: vi.fn() }));

function doc(id: string, section: string, extra: Partial<ManagedDocument> = {}): ManagedDocument {
  return { id, title: `${id}资料`, subtitle: '说明', typeLabel: '手册', kind: 'k', section, pageCount: 4, access: 'PUBLIC_PRESENTATION', isListed: true, source: { type: 'pageBundle' }, ...extra };
}

const LIBRARY: ManagedDocuments = {
  schemaVersion: 1,
  remoteDocumentsBaseUrl: '',
  sections: [
    { id: 'A', title: '品牌与资质', subtitle: '' },
    { id: 'B', title: '合作品牌', subtitle: '' },
  ],
  documents: [
    doc('甲', 'A'),
    doc('乙', 'A', { isListed: false }),
    doc('丙', 'B', { title: 'Partner Site', typeLabel: '品牌官网', pageCount: 0, source: { type: 'website', url: 'https://p.test/' } }),
  ],
};

async function show(canUseKnowledge = true) {
  render(
    <MemoryRouter>
      <DocumentsPage canUseKnowledge={canUseKnowledge} />
    </MemoryRouter>,
  );
  await act(async () => {});
}

const titles = () => [...document.querySelectorAll('.documents-row__title')].map((node) => node.textContent);

beforeEach(() => {
  clearPageMemory();
  vi.mocked(loadDocuments).mockResolvedValue(LIBRARY);
});
afterEach(() => vi.clearAllMocks());

describe('document library', () => {
  it('lists listed documents with counts, filters case-insensitively and clears the filter', async () => {
    await show();
    expect(titles()).toEqual(['甲资料', 'Partner Site']);
    expect(screen.getByRole('button', { name: /全部资料\s*2 项/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: /品牌与资质\s*1 项/ })).toBeTruthy();
    expect(screen.getByText('在线')).toBeTruthy();
    expect(screen.getByText('手册 · 高清分页')).toBeTruthy();
    expect(screen.getByRole('link', { name: /Partner Site/ }).getAttribute('href')).toBe('/browser?url=https%3A%2F%2Fp.test%2F&title=Partner%20Site');

    fireEvent.change(screen.getByRole('searchbox', { name: '搜索资料' }), { target: { value: ' PARTNER ' } });
    expect(titles()).toEqual(['Partner Site']);
    fireEvent.click(screen.getByRole('button', { name: /品牌与资质/ }));
    expect(screen.getByText('没有找到对应资料')).toBeTruthy();
    expect(screen.getByText('0 项结果')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '查看全部资料' }));
    expect(titles()).toEqual(['甲资料', 'Partner Site']);
    expect((screen.getByRole('searchbox', { name: '搜索资料' }) as HTMLInputElement).value).toBe('');
  });

  it('links the knowledge page only with the permission', async () => {
    await show(false);
    expect(screen.queryByRole('link', { name: /使用 AI 资料问答/ })).toBeNull();
  });

  it('starts loading the PDF renderer when a PDF row is reached, not for other rows', async () => {
    vi.mocked(loadDocuments).mockResolvedValue({
      ...LIBRARY,
      documents: [...LIBRARY.documents, doc('丁', 'A', { source: { type: 'publicAsset', url: 'https://cdn.test/d.pdf' } })],
    });
    await show();
    fireEvent.focus(screen.getByRole('link', { name: /甲资料/ }));
    fireEvent.pointerEnter(screen.getByRole('link', { name: /Partner Site/ }));
    expect(loadPdfjs).not.toHaveBeenCalled();
    fireEvent.pointerEnter(screen.getByRole('link', { name: /丁资料/ }));
    expect(loadPdfjs).toHaveBeenCalledTimes(1);
  });

  it('shows a catalogue failure with a reload', async () => {
    vi.mocked(loadDocuments).mockRejectedValue(new Error('内容载入失败（500）'));
    await show();
    expect(screen.getByText('资料目录暂时无法读取')).toBeTruthy();
    expect(screen.getByText('内容载入失败（500）')).toBeTruthy();
    expect(screen.getByRole('button', { name: '重新载入' })).toBeTruthy();
  });
});
