// Route page "AI 资料问答": a conversation with the brand's knowledge assistant. Answers stream
// in as Markdown; finished answers list their sources (opening the document reader at the cited
// page) and follow-up questions. With the speech permission the question can be dictated.

import { Loader2, Mic, MicOff, Plus, Send, Square, X } from 'lucide-react';
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { hostOpener } from '../services/hostBridge';
import { KNOWLEDGE_GATEWAY_URL, KnowledgeAssistantClient, type KnowledgeCitation } from '../services/knowledgeAssistant';
import { citationPath, KnowledgeMessage } from './knowledge/KnowledgeMessage';
import { copyText } from './knowledge/copyText';
import { useDictation } from './knowledge/useDictation';
import { useKnowledgeChat, type ChatMessage } from './knowledge/useKnowledgeChat';
import '../styles/controls.css';
import './knowledge/KnowledgePage.css';

export interface KnowledgePageProps {
  /** Whether the account may dictate questions. */
  canUseSpeech: boolean;
  /** Builds the answer client; the page builds one on first use. */
  createClient?: () => KnowledgeAssistantClient;
}

export const STARTER_QUESTIONS: readonly string[] = Object.freeze([
  '门墙柜一体化设计应该从哪些尺寸开始梳理？',
  '请概括尼芙拉的核心产品系统。',
  '量尺到下单的完整流程有哪些关键节点？',
  '如何向客户介绍 PMMA 饰面材料？',
]);

const INPUT_MIN_HEIGHT = 42;
const INPUT_MAX_HEIGHT = 140;
const COPIED_MS = 1_600;
const MAC_DICTATION_SETTINGS_URL = 'x-apple.systempreferences:com.apple.preference.keyboard?Dictation';
const MAC_DICTATION_HINT = '请前往系统设置 → 键盘 → 听写，开启听写后重新尝试。';
/** The areas the library covers, shown under the page title. */
const KNOWLEDGE_SCOPES = ['品牌', '产品', '设计', '运营', '交付'] as const;

const defaultClient = () => new KnowledgeAssistantClient({ endpointUrl: KNOWLEDGE_GATEWAY_URL });

function isMacOs(): boolean {
  return typeof document !== 'undefined' && document.documentElement.dataset.desktopPlatform === 'macos';
}

export function KnowledgePage({ canUseSpeech, createClient = defaultClient }: KnowledgePageProps) {
  const navigate = useNavigate();
  const chat = useKnowledgeChat(createClient);
  const { messages, answering, stage, stageMessage } = chat;
  const [input, setInput] = useState('');
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const [settingsHint, setSettingsHint] = useState<string | null>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const logRef = useRef<HTMLDivElement>(null);
  const inputValue = useRef(input);
  inputValue.current = input;

  const focusInput = useCallback(() => inputRef.current?.focus(), []);
  const dictation = useDictation({
    enabled: canUseSpeech,
    currentInput: () => inputValue.current,
    setInput,
    onFinished: focusInput,
  });

  // The latest `answering` for callbacks: `ask` stays the same function from one render to the
  // next, so the memoised messages before a streaming answer are not rendered again per event.
  const answeringNow = useRef(answering);
  answeringNow.current = answering;
  const chatAsk = chat.ask;
  const ask = useCallback(
    (question: string) => {
      if (question.trim() === '' || answeringNow.current) return;
      setInput('');
      chatAsk(question);
    },
    [chatAsk],
  );

  // The input is disabled while answering; it takes the focus back once it is enabled again.
  useEffect(() => {
    if (chat.answerEnded > 0) focusInput();
  }, [chat.answerEnded, focusInput]);

  // The conversation follows its end: instantly while text streams in, smoothly otherwise.
  const followEnd = useCallback(() => {
    const log = logRef.current;
    if (!log || typeof log.scrollTo !== 'function') return;
    log.scrollTo({ top: log.scrollHeight, behavior: answeringNow.current ? 'auto' : 'smooth' });
  }, []);
  useLayoutEffect(followEnd, [messages, stage, answering, followEnd]);
  // Following every change of the log's elements as well (before the frame is painted) keeps the
  // newest text in view whatever component changed it, not only on changes of the page's state.
  useEffect(() => {
    const log = logRef.current;
    if (!log || typeof MutationObserver === 'undefined') return undefined;
    const observer = new MutationObserver(followEnd);
    observer.observe(log, { childList: true, subtree: true, characterData: true });
    return () => observer.disconnect();
  }, [followEnd]);

  // The input grows with its content.
  useLayoutEffect(() => {
    const box = inputRef.current;
    if (!box) return;
    box.style.height = 'auto';
    box.style.height = `${Math.min(INPUT_MAX_HEIGHT, Math.max(INPUT_MIN_HEIGHT, box.scrollHeight))}px`;
  }, [input]);

  useEffect(() => {
    if (copiedId === null) return;
    const timer = setTimeout(() => setCopiedId(null), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copiedId]);

  const onCopy = useCallback((message: ChatMessage) => {
    copyText(message.content).then(
      (done) => done && setCopiedId(message.id),
      () => {},
    );
  }, []);

  const onOpenCitation = useCallback((citation: KnowledgeCitation) => navigate(citationPath(citation)), [navigate]);

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (answering) chat.stop();
    else ask(input);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      ask(input);
    }
  };

  const openDictationSettings = () => {
    hostOpener.openUrl(MAC_DICTATION_SETTINGS_URL).catch(() => setSettingsHint(MAC_DICTATION_HINT));
  };

  const latestAnswer = [...messages].reverse().find((message) => message.role === 'assistant' && !message.isStreaming);
  const latestSuggestions = latestAnswer?.suggestedQuestions?.length ? latestAnswer.suggestedQuestions : STARTER_QUESTIONS;
  const voiceBusy = dictation.starting || dictation.listening;
  const placeholder = dictation.listening ? '正在聆听并识别…' : dictation.starting ? '正在启动语音识别…' : '输入你想了解的内容';
  const caption = dictation.starting
    ? '正在启动系统语音识别，点击麦克风可结束。'
    : dictation.listening
      ? '正在聆听，识别文字会实时填入提问框。'
      : '点击麦克风，使用系统语音识别输入问题。';

  return (
    <section className="knowledge-page" aria-labelledby="knowledge-title">
      <aside className="knowledge-side">
        <h1 id="knowledge-title" className="knowledge-side__title">
          AI 资料问答
        </h1>
        <p className="knowledge-side__scope">
          {KNOWLEDGE_SCOPES.map((scope, index) => (
            <Fragment key={scope}>
              {index > 0 && ' · '}
              <span>{scope}</span>
            </Fragment>
          ))}
        </p>
        <p className="knowledge-side__text">回答依据尼芙拉资料库整理，每条回答都附有参考资料，可直接打开原文对应页。</p>
        <button
          type="button"
          className="knowledge-new"
          onClick={() => {
            chat.reset();
            setInput('');
          }}
          disabled={messages.length === 0}
        >
          <Plus size={16} aria-hidden />
          开始新对话
        </button>
      </aside>

      <div className="knowledge-chat">
        <div ref={logRef} className="knowledge-log" role="log" aria-label="对话记录" aria-busy={answering}>
          {messages.length === 0 ? (
            <div className="knowledge-welcome">
              <h2 className="knowledge-welcome__title">今天想了解什么？</h2>
              <p className="knowledge-welcome__text">可以直接提问，或从下面的问题开始。</p>
              <div className="knowledge-starters" role="group" aria-label="推荐问题">
                {STARTER_QUESTIONS.map((question) => (
                  <button key={question} type="button" className="knowledge-starter" onClick={() => ask(question)}>
                    {question}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            messages.map((message) => (
              <KnowledgeMessage
                key={message.id}
                message={message}
                stage={message.isStreaming ? stage : null}
                stageMessage={message.isStreaming ? stageMessage : null}
                answering={answering}
                copied={copiedId === message.id}
                onCopy={onCopy}
                onRetry={chat.retry}
                onAsk={ask}
                onOpenCitation={onOpenCitation}
              />
            ))
          )}
        </div>

        <form className="knowledge-composer" onSubmit={onSubmit}>
          {dictation.error && (
            <div className="knowledge-voice-error" role="alert">
              <span>{settingsHint ?? dictation.error.text}</span>
              {dictation.error.needsSettings && isMacOs() && (
                <button type="button" className="chip" onClick={openDictationSettings}>
                  打开听写设置
                </button>
              )}
              <button
                type="button"
                className="chip"
                onClick={() => {
                  setSettingsHint(null);
                  dictation.clearError();
                }}
              >
                <X size={14} aria-hidden />
                关闭
              </button>
            </div>
          )}
          {!answering && messages.length > 0 && (
            <div className="knowledge-suggestions is-compact" role="group" aria-label="继续提问">
              {latestSuggestions.slice(0, 3).map((question) => (
                <button key={question} type="button" className="chip" onClick={() => ask(question)}>
                  {question}
                </button>
              ))}
            </div>
          )}
          <div className="knowledge-input">
            <textarea
              ref={inputRef}
              className="knowledge-input__text"
              value={input}
              onChange={(event) => setInput(event.target.value)}
              onKeyDown={onKeyDown}
              placeholder={placeholder}
              aria-label="提问内容"
              disabled={answering}
              rows={1}
            />
            {canUseSpeech && (
              <button
                type="button"
                className={voiceBusy ? 'knowledge-icon-button is-listening' : 'knowledge-icon-button'}
                onClick={() => {
                  setSettingsHint(null);
                  dictation.toggle();
                }}
                disabled={answering}
                aria-label={voiceBusy ? '结束语音输入' : '语音输入'}
                aria-pressed={voiceBusy}
              >
                {dictation.starting ? <Loader2 size={18} className="knowledge-spin" aria-hidden /> : voiceBusy ? <MicOff size={18} aria-hidden /> : <Mic size={18} aria-hidden />}
              </button>
            )}
            {answering ? (
              <button type="submit" className="knowledge-send is-stop" aria-label="停止回答">
                <Square size={16} aria-hidden />
              </button>
            ) : (
              <button type="submit" className="knowledge-send" aria-label="发送问题" disabled={input.trim() === ''}>
                <Send size={16} aria-hidden />
              </button>
            )}
          </div>
          {canUseSpeech && <p className="knowledge-caption">{caption}</p>}
        </form>
      </div>
    </section>
  );
}
