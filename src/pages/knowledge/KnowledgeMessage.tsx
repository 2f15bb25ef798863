import { Check, Copy, FileText, RotateCcw } from 'lucide-react';
import { memo, useEffect, useMemo, useRef } from 'react';
import { SanitizedMarkdownParts } from '../../components/markdown/SanitizedMarkdown';
import type { KnowledgeCitation } from '../../services/knowledgeAssistant';
import { trustedKnowledgeImageUrl } from '../../services/trustedUrls';
import { splitAnswerBlocks } from './answerBlocks';
import type { ChatMessage } from './useKnowledgeChat';

const STAGE_LABELS: Readonly<Record<string, string>> = {
  retrieving: '正在检索专业资料',
  analyzing: '正在梳理资料要点',
  generating: '正在组织回答',
};

/** What a streaming answer without text shows. */
export function stageLabel(stage: string | null, message: string | null): string {
  if (stage && STAGE_LABELS[stage]) return STAGE_LABELS[stage];
  return message || '正在理解你的问题';
}

export function citationPath(citation: KnowledgeCitation): string {
  const page = citation.pageNumber === undefined ? '' : `?page=${citation.pageNumber}`;
  return `/documents/${encodeURIComponent(citation.documentId)}${page}`;
}

export interface KnowledgeMessageProps {
  message: ChatMessage;
  stage: string | null;
  stageMessage: string | null;
  answering: boolean;
  copied: boolean;
  onCopy(message: ChatMessage): void;
  onRetry(messageId: string): void;
  onAsk(question: string): void;
  onOpenCitation(citation: KnowledgeCitation): void;
}

/**
 * The answer's Markdown, rendered again per event only in its growing tail: settled blocks keep
 * their elements from one event to the next. It renders in the same commit as the message's
 * change (the input is disabled while an answer streams, so there is no typing to keep
 * responsive): one render, one layout and one scroll per event instead of two.
 */
const AnswerText = memo(function AnswerText({ text }: { text: string }) {
  const parts = useMemo(() => {
    const { settled, tail } = splitAnswerBlocks(text);
    return tail === '' ? settled : [...settled, tail];
  }, [text]);
  return <SanitizedMarkdownParts parts={parts} imageUrl={trustedKnowledgeImageUrl} />;
});

const CARET_BLINK_MS = 500;

/**
 * The answer's box. While the text grows, the caret after it blinks by a timer that flips an
 * attribute twice a second, not by a CSS animation: a running animation makes the engine render a
 * frame at every display refresh, and in the host every frame redraws the whole window, so the
 * frames that show new text came late.
 */
function AnswerBox({ text, streaming }: { text: string; streaming: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = ref.current;
    if (!streaming || !element || window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return undefined;
    const timer = setInterval(() => element.toggleAttribute('data-caret-off'), CARET_BLINK_MS);
    return () => {
      clearInterval(timer);
      element.removeAttribute('data-caret-off');
    };
  }, [streaming]);
  return (
    <div ref={ref} className={streaming ? 'knowledge-message__answer is-streaming' : 'knowledge-message__answer'}>
      <AnswerText text={text} />
    </div>
  );
}

export const KnowledgeMessage = memo(function KnowledgeMessage(props: KnowledgeMessageProps) {
  const { message, stage, stageMessage, answering, copied } = props;
  if (message.role === 'user') {
    return (
      <article className="knowledge-message is-user" aria-label="你的提问">
        <h2 className="knowledge-message__who">你</h2>
        <p className="knowledge-message__question">{message.content}</p>
      </article>
    );
  }

  const waiting = message.isStreaming && message.content === '';
  const citations = message.citations ?? [];
  const suggestions = (message.suggestedQuestions ?? []).slice(0, 4);
  return (
    <article className="knowledge-message is-assistant" aria-label="NIVRA AI 的回答" aria-busy={message.isStreaming ? true : undefined}>
      <div className="knowledge-message__head">
        <h2 className="knowledge-message__who">NIVRA AI</h2>
        {message.content !== '' && !message.isStreaming && !message.isNotice && (
          <button
            type="button"
            className="knowledge-icon-button"
            onClick={() => props.onCopy(message)}
            aria-label={copied ? '已复制' : '复制回答'}
            title={copied ? '已复制' : '复制回答'}
          >
            {copied ? <Check size={16} aria-hidden /> : <Copy size={16} aria-hidden />}
          </button>
        )}
      </div>
      {waiting ? (
        <p className="knowledge-message__stage" role="status">
          <span className="knowledge-dots" aria-hidden />
          {stageLabel(stage, stageMessage)}
        </p>
      ) : message.isNotice ? (
        <p className="knowledge-message__notice">{message.content}</p>
      ) : (
        <AnswerBox text={message.content} streaming={message.isStreaming === true} />
      )}
      {message.error !== undefined && (
        <div className="knowledge-message__error" role="alert">
          <span>{message.error}</span>
          <button type="button" className="chip" onClick={() => props.onRetry(message.id)} disabled={answering}>
            <RotateCcw size={14} aria-hidden />
            重新提问
          </button>
        </div>
      )}
      {citations.length > 0 && (
        <section className="knowledge-sources" aria-label="参考资料">
          <h3 className="knowledge-sources__title">参考资料</h3>
          <ol className="knowledge-sources__list">
            {citations.map((citation, index) => (
              <li key={`${citation.documentId}-${citation.pageNumber ?? 0}-${index}`}>
                <button type="button" className="knowledge-source" onClick={() => props.onOpenCitation(citation)}>
                  <span className="knowledge-source__index">{index + 1}</span>
                  <FileText size={15} aria-hidden />
                  <span className="knowledge-source__title">{citation.title}</span>
                  {citation.pageNumber !== undefined && <span className="knowledge-source__page">第 {citation.pageNumber} 页</span>}
                </button>
              </li>
            ))}
          </ol>
        </section>
      )}
      {suggestions.length > 0 && (
        <div className="knowledge-suggestions" role="group" aria-label="相关问题">
          {suggestions.map((question) => (
            <button key={question} type="button" className="chip" disabled={answering} onClick={() => props.onAsk(question)}>
              {question}
            </button>
          ))}
        </div>
      )}
    </article>
  );
});
