// One document of the library, shown in the form its source demands.

import { lazy, Suspense } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { ArrowLeft, ExternalLink, RotateCw, X } from 'lucide-react';
import type { ManagedDocument, ManagedDocuments } from '../content/documents';
import { documentTarget } from './documents/library';
import { DocumentPdfReader } from './documents/DocumentPdfReader';
import { GeneratedDocument } from './documents/GeneratedDocument';
import { PageBundleReader } from './documents/PageBundleReader';
import { requestedPage } from './documents/bundleSources';
import { useDocumentCatalogue } from './documents/documentCatalogue';
import '../styles/buttons.css';
import './documents/documents.css';
import './documents/reader.css';

// Articles bring the Markdown stack; readers of other documents do not load it.
const ArticleReader = lazy(async () => ({ default: (await import('./documents/ArticleReader')).ArticleReader }));

function ReaderNotice({ title, text, children }: { title: string; text: string; children?: React.ReactNode }) {
  return (
    <section className="document-reader document-reader--notice" aria-label={title}>
      <div className="document-reader__notice">
        <h1>{title}</h1>
        <p>{text}</p>
        <div className="document-reader__notice-actions">{children}</div>
      </div>
    </section>
  );
}

function BackToLibrary() {
  return (
    <Link className="button-secondary documents-button" to="/documents">
      返回资料中心
    </Link>
  );
}

function ReaderBody({ document, library, pageParameter }: { document: ManagedDocument; library: ManagedDocuments; pageParameter: string | null }) {
  switch (document.source.type) {
    case 'pageBundle':
      return (
        <PageBundleReader
          key={`${document.id}?${pageParameter ?? ''}`}
          document={document}
          remoteDocumentsBaseUrl={library.remoteDocumentsBaseUrl}
          initialPage={requestedPage(pageParameter)}
        />
      );
    case 'article':
      return (
        <Suspense fallback={<div className="document-reader__placeholder" aria-busy="true" aria-label="正在读取图文资料" />}>
          <ArticleReader key={document.id} document={document} />
        </Suspense>
      );
    case 'generated':
      return <GeneratedDocument key={`${document.id}?${pageParameter ?? ''}`} document={document} initialPage={requestedPage(pageParameter)} />;
    case 'publicAsset':
      return <DocumentPdfReader key={`${document.id}?${pageParameter ?? ''}`} publicUrl={document.source.url ?? ''} initialPage={requestedPage(pageParameter)} />;
    case 'privateAsset':
      return <DocumentPdfReader key={`${document.id}?${pageParameter ?? ''}`} assetId={document.source.assetId ?? ''} initialPage={requestedPage(pageParameter)} />;
    case 'website':
      // Handed to the in-app browser before the reader is built.
      return null;
  }
}

export function DocumentReaderPage() {
  const { documentId = '' } = useParams();
  const [searchParams] = useSearchParams();
  const navigate = useNavigate();
  // The catalogue the library showed builds the reader at once; while it is read again for the
  // same account, the open document stays on screen (a reader torn down and rebuilt would lose its
  // mode and reload every image).
  const { shown: data, error, retry } = useDocumentCatalogue();

  if (!data) {
    if (error) {
      return (
        <ReaderNotice title="资料暂时无法打开" text={error.message}>
          <button type="button" className="button-secondary documents-button" onClick={retry}>
            <RotateCw size={16} aria-hidden="true" />
            重新载入
          </button>
          <BackToLibrary />
        </ReaderNotice>
      );
    }
    return <section className="document-reader document-reader--loading" aria-busy="true" aria-label="正在打开资料" />;
  }

  const document = data.documents.find((entry) => entry.id === documentId);
  if (!document) {
    return (
      <ReaderNotice title="没有找到这份资料" text="资料可能已更新，请返回资料中心重新选择。">
        <BackToLibrary />
      </ReaderNotice>
    );
  }
  if (document.source.type === 'website') {
    return (
      <ReaderNotice title={document.title} text="该内容将在应用内网站视图中打开。">
        <button type="button" className="button-secondary documents-button" onClick={() => navigate(documentTarget(document))}>
          <ExternalLink size={16} aria-hidden="true" />
          打开网站
        </button>
      </ReaderNotice>
    );
  }

  return (
    <section className="document-reader" aria-label={document.title}>
      <header className="document-reader__header">
        <button type="button" className="button-secondary documents-button" onClick={() => navigate(-1)}>
          <ArrowLeft size={16} aria-hidden="true" />
          返回
        </button>
        <div className="document-reader__heading">
          <p className="document-reader__type">{document.typeLabel}</p>
          <h1 className="document-reader__title">{document.title}</h1>
        </div>
        <Link className="button-secondary documents-button document-reader__close" to="/documents" aria-label="关闭">
          <X size={16} aria-hidden="true" />
        </Link>
      </header>
      <ReaderBody document={document} library={data} pageParameter={searchParams.get('page')} />
    </section>
  );
}
