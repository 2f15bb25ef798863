// An article of the library: its text restructured and rendered with the sanitised Markdown of
// the whole UI, and the related document offered as a button.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { ArrowRight, RotateCw } from 'lucide-react';
import type { ManagedDocument } from '../../content/documents';
import { SanitizedMarkdown } from '../../components/markdown/SanitizedMarkdown';
import { officialMediaHref } from '../../services/trustedUrls';
import { ARTICLE_TEXT, articleMarkdown, loadArticleText } from './articleSource';

type ArticleState = { status: 'loading' } | { status: 'ready'; text: string } | { status: 'failed'; message: string };

/** Images inside articles are the brand's own media on the content CDN. */
const articleImageUrl = (url: string) => officialMediaHref(url);

export function ArticleReader({ document }: { document: ManagedDocument }) {
  const navigate = useNavigate();
  const { source } = document;
  const [attempt, setAttempt] = useState(0);
  const [state, setState] = useState<ArticleState>({ status: 'loading' });
  // A refreshed catalogue hands over an equal record: the text is read again only when its body
  // or path changed, or the reader asked again.
  const origin = JSON.stringify([source.body ?? null, source.localUrl ?? null]);
  const latest = useRef(source);
  latest.current = source;

  useEffect(() => {
    let active = true;
    setState({ status: 'loading' });
    loadArticleText(latest.current).then(
      (text) => active && setState({ status: 'ready', text }),
      (error: unknown) => active && setState({ status: 'failed', message: error instanceof Error ? error.message : ARTICLE_TEXT.readFailed }),
    );
    return () => {
      active = false;
    };
  }, [origin, attempt]);

  const markdown = useMemo(() => (state.status === 'ready' ? articleMarkdown(state.text) : ''), [state]);

  if (state.status === 'failed') {
    return (
      <div className="document-reader__notice" role="alert">
        <h2>{ARTICLE_TEXT.failedTitle}</h2>
        <p>{state.message}</p>
        <button type="button" className="button-secondary documents-button" onClick={() => setAttempt((count) => count + 1)}>
          <RotateCw size={16} aria-hidden="true" />
          重新载入
        </button>
      </div>
    );
  }
  if (state.status === 'loading') return <div className="document-reader__placeholder" aria-busy="true" aria-label="正在读取图文资料" />;

  const related = source.relatedDocumentId;
  return (
    <div className="article-reader" tabIndex={0} role="region" aria-label="图文资料正文">
      <article className="article-reader__sheet">
        <SanitizedMarkdown markdown={markdown} imageUrl={articleImageUrl} className="article-reader__body" />
        {related ? (
          <button type="button" className="button-secondary documents-button article-reader__related" onClick={() => navigate(`/documents/${encodeURIComponent(related)}`)}>
            {source.relatedActionTitle || ARTICLE_TEXT.relatedDefault}
            <ArrowRight size={16} aria-hidden="true" />
          </button>
        ) : null}
      </article>
    </div>
  );
}
