// The conversation of the knowledge page: one streamed answer at a time, partial answers kept
// on failure with a way to ask again, the server's conversation id linking the questions.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ServiceError } from '../../services/errors';
import {
  KnowledgeAssistantClient,
  type KnowledgeCitation,
  type KnowledgeHistoryItem,
} from '../../services/knowledgeAssistant';

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  isStreaming?: boolean;
  citations?: KnowledgeCitation[];
  suggestedQuestions?: string[];
  error?: string;
  /** The content is a notice of the page ("已停止本次回答。"), not an answer. */
  isNotice?: boolean;
}

export const STOPPED_TEXT = '已停止本次回答。';
export const INTERRUPTED_TEXT = '回答暂时中断，请重新提问';

export function chatMessageId(): string {
  let random = '';
  while (random.length < 7) random += Math.random().toString(36).slice(2);
  return `${Date.now()}-${random.slice(0, 7)}`;
}

/** What the next question sends as conversation: finished answers and the questions. */
function historyOf(messages: readonly ChatMessage[]): KnowledgeHistoryItem[] {
  return messages
    .filter((message) => !message.isStreaming && message.error === undefined && !message.isNotice)
    .map((message) => ({ role: message.role, content: message.content }));
}

export interface KnowledgeChat {
  messages: ChatMessage[];
  answering: boolean;
  stage: string | null;
  stageMessage: string | null;
  conversationId: string | null;
  ask(question: string): void;
  stop(): void;
  /** Asks again the nearest user question before the failed answer `messageId`. */
  retry(messageId: string): void;
  reset(): void;
  /** Bumped when an answer ended: the page then focuses the input. */
  answerEnded: number;
}

export function useKnowledgeChat(createClient: () => KnowledgeAssistantClient): KnowledgeChat {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [answering, setAnswering] = useState(false);
  const [stage, setStage] = useState<string | null>(null);
  const [stageMessage, setStageMessage] = useState<string | null>(null);
  const [conversationId, setConversationId] = useState<string | null>(null);
  const [answerEnded, setAnswerEnded] = useState(0);

  const clientRef = useRef<KnowledgeAssistantClient | null>(null);
  const controllerRef = useRef<AbortController | null>(null);
  // The latest values for callbacks that outlive a render.
  const messagesRef = useRef(messages);
  messagesRef.current = messages;
  const conversationRef = useRef(conversationId);
  conversationRef.current = conversationId;

  useEffect(
    () => () => {
      controllerRef.current?.abort();
      controllerRef.current = null;
    },
    [],
  );

  const ask = useCallback(
    (raw: string) => {
      const question = raw.trim();
      if (question === '' || controllerRef.current) return;
      const controller = new AbortController();
      controllerRef.current = controller;
      const history = historyOf(messagesRef.current);
      const answerId = chatMessageId();
      const update = (change: Partial<ChatMessage>) =>
        setMessages((list) => list.map((message) => (message.id === answerId ? { ...message, ...change } : message)));

      setMessages((list) => [
        ...list,
        { id: chatMessageId(), role: 'user', content: question },
        { id: answerId, role: 'assistant', content: '', isStreaming: true },
      ]);
      setAnswering(true);
      setStage('retrieving');
      setStageMessage(null);

      void (async () => {
        let text = '';
        try {
          clientRef.current ??= createClient();
          const request = { question, history, locale: 'zh-CN', ...(conversationRef.current ? { conversationId: conversationRef.current } : {}) };
          for await (const event of clientRef.current.stream(request, { signal: controller.signal })) {
            if (controller.signal.aborted) break;
            if (event.type === 'progress') {
              setStage(event.stage);
              setStageMessage(event.message ?? null);
            } else if (event.type === 'delta') {
              text += event.delta;
              setStage('generating');
              update({ content: text });
            } else if (event.type === 'completed') {
              const { answer } = event;
              if (answer.conversationId) setConversationId(answer.conversationId);
              update({
                content: answer.answer || text,
                isStreaming: false,
                citations: answer.citations,
                suggestedQuestions: answer.suggestedQuestions,
              });
            }
          }
          if (controller.signal.aborted) throw new ServiceError('aborted', '请求已取消');
        } catch (error) {
          if (controller.signal.aborted || (error instanceof ServiceError && error.code === 'aborted')) {
            update(text === '' ? { content: STOPPED_TEXT, isStreaming: false, isNotice: true } : { content: text, isStreaming: false });
          } else {
            const message = error instanceof Error && error.message.trim() !== '' ? error.message : INTERRUPTED_TEXT;
            update({ content: text, isStreaming: false, error: message });
          }
        } finally {
          if (controllerRef.current === controller) {
            controllerRef.current = null;
            setAnswering(false);
            setStage(null);
            setStageMessage(null);
            setAnswerEnded((count) => count + 1);
          }
        }
      })();
    },
    [createClient],
  );

  const stop = useCallback(() => controllerRef.current?.abort(), []);

  const retry = useCallback(
    (messageId: string) => {
      const list = messagesRef.current;
      const index = list.findIndex((message) => message.id === messageId);
      for (let i = index - 1; i >= 0; i -= 1) {
        const message = list[i];
        if (message?.role === 'user') {
          ask(message.content);
          return;
        }
      }
    },
    [ask],
  );

  const reset = useCallback(() => {
    const controller = controllerRef.current;
    controllerRef.current = null;
    controller?.abort();
    setMessages([]);
    setConversationId(null);
    setAnswering(false);
    setStage(null);
    setStageMessage(null);
  }, []);

  return { messages, answering, stage, stageMessage, conversationId, ask, stop, retry, reset, answerEnded };
}
