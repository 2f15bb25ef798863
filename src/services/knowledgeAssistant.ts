// The knowledge assistant: sends a question with a bounded slice of the conversation to the
// knowledge-answer service and turns its answer (an event stream, or plain JSON) into events:
// progress stages, text deltas and one final answer with citations.

import { isNivraAppApiUrl, authenticatedAppFetch, nivraAppApiUrl } from './appAuth';
import { ServiceError } from './errors';
import { isHostRuntime } from './hostBridge';
import { createRequestAbortContext, gatewayHttpError, mapNetworkError, readResponseText } from './http';
import { decodeKnowledgeAnswer, type KnowledgeAnswer } from './knowledgeAnswer';
import { KnowledgeSseParser, type KnowledgeStreamEvent } from './knowledgeSse';
import { hostAwareFetch, type FetchFunction } from './runtime';
import { parseJson } from './validation';

export { decodeKnowledgeAnswer, KnowledgeSseParser };
export type { KnowledgeAnswer, KnowledgeStreamEvent };
export type { KnowledgeCitation } from './knowledgeAnswer';

export const KNOWLEDGE_SECTION_IDS = Object.freeze([
  'brandCredentials',
  'productMaterials',
  'designAcademy',
  'salesEnablement',
  'storeOperations',
  'orderDelivery',
] as const);

export interface KnowledgeHistoryItem {
  role: 'user' | 'assistant';
  content: string;
  isStreaming?: boolean;
}

export interface KnowledgeRequest {
  question: string;
  conversationId?: string;
  history?: readonly KnowledgeHistoryItem[];
  sectionIds?: readonly string[];
  locale?: string;
}

export interface KnowledgeRequestBody {
  question: string;
  conversationId?: string;
  history?: Array<{ role: 'user' | 'assistant'; content: string }>;
  sectionIds?: string[];
  locale: 'zh-CN';
}

const QUESTION_LIMIT = 1_000;
const HISTORY_ITEMS = 12;
const HISTORY_ITEM_LIMIT = 2_000;
const HISTORY_BUDGET = 20_000;
const STREAM_LIMIT = 8 * 1024 * 1024;
const JSON_LIMIT = 8 * 1024 * 1024;
const REQUEST_TIMEOUT_MS = 70_000;
const UNAVAILABLE = 'AI 资料问答服务暂时不可用';
const CONVERSATION_ID = /^[A-Za-z0-9_-]{1,128}$/;

/** The answer service: the app API's, unless the build names another. */
export const KNOWLEDGE_GATEWAY_URL: string =
  (import.meta.env.VITE_NIVRA_KNOWLEDGE_GATEWAY_URL as string | undefined)?.trim() || nivraAppApiUrl('knowledge/answers');

const invalidRequest = (message: string) => new ServiceError('invalid_request', message);

function scalarCount(text: string): number {
  let count = text.length;
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        count -= 1;
        i += 1;
      }
    }
  }
  return count;
}

/** The first `limit` scalar values of `text` (a surrogate pair is never cut in half). */
function scalarPrefix(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let taken = 0;
  let i = 0;
  while (i < text.length && taken < limit) {
    const unit = text.charCodeAt(i);
    const next = text.charCodeAt(i + 1);
    i += unit >= 0xd800 && unit <= 0xdbff && next >= 0xdc00 && next <= 0xdfff ? 2 : 1;
    taken += 1;
  }
  return text.slice(0, i);
}

function boundedHistory(history: readonly KnowledgeHistoryItem[]): Array<{ role: 'user' | 'assistant'; content: string }> {
  const taken: Array<{ role: 'user' | 'assistant'; content: string }> = [];
  let budget = HISTORY_BUDGET;
  for (let i = history.length - 1; i >= 0 && taken.length < HISTORY_ITEMS && budget > 0; i -= 1) {
    const item = history[i];
    if (!item || item.isStreaming || (item.role !== 'user' && item.role !== 'assistant') || typeof item.content !== 'string') continue;
    const trimmed = item.content.trim();
    if (trimmed === '') continue;
    const content = scalarPrefix(trimmed, Math.min(HISTORY_ITEM_LIMIT, budget)).trim();
    if (content === '') continue;
    taken.push({ role: item.role, content });
    budget -= scalarCount(content);
  }
  return taken.reverse();
}

/** The JSON body of a question; refuses what the service would refuse. */
export function createKnowledgeRequestBody(request: KnowledgeRequest): KnowledgeRequestBody {
  const question = typeof request.question === 'string' ? request.question.trim() : '';
  if (question === '') throw invalidRequest('问题不能为空');
  if (scalarCount(question) > QUESTION_LIMIT) throw invalidRequest('问题内容过长');
  if (request.locale !== undefined && request.locale.trim() !== 'zh-CN') throw invalidRequest('暂不支持该语言');

  const body: KnowledgeRequestBody = { question, locale: 'zh-CN' };
  const conversationId = request.conversationId?.trim();
  if (conversationId !== undefined && CONVERSATION_ID.test(conversationId)) body.conversationId = conversationId;

  const history = boundedHistory(request.history ?? []);
  if (history.length > 0) body.history = history;

  const sections: string[] = [];
  for (const raw of request.sectionIds ?? []) {
    const id = typeof raw === 'string' ? raw.trim() : '';
    if (!(KNOWLEDGE_SECTION_IDS as readonly string[]).includes(id)) throw invalidRequest('资料范围无效');
    if (!sections.includes(id)) sections.push(id);
  }
  if (sections.length > 0) body.sectionIds = sections;
  return body;
}

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);

function validatedEndpoint(raw: string): string {
  const invalid = () => new ServiceError('invalid_configuration', '知识问答接口地址无效');
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    throw invalid();
  }
  const secure = url.protocol === 'https:' || (url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname));
  if (!secure || url.username !== '' || url.password !== '' || url.hash !== '' || raw.includes('#')) throw invalid();
  return url.href;
}

export interface KnowledgeAssistantOptions {
  endpointUrl?: string;
  fetch?: FetchFunction;
  timeoutMs?: number;
}

export interface KnowledgeCallOptions {
  signal?: AbortSignal | undefined;
}

export class KnowledgeAssistantClient {
  private readonly endpoint: string;
  private readonly send: FetchFunction | null;
  private readonly timeoutMs: number;

  constructor(options: KnowledgeAssistantOptions = {}) {
    this.endpoint = validatedEndpoint(options.endpointUrl ?? KNOWLEDGE_GATEWAY_URL);
    this.timeoutMs = options.timeoutMs ?? REQUEST_TIMEOUT_MS;
    if (options.fetch) this.send = options.fetch;
    else if (isNivraAppApiUrl(this.endpoint)) this.send = authenticatedAppFetch;
    else if (isHostRuntime() || typeof globalThis.fetch === 'function') this.send = hostAwareFetch;
    else this.send = null;
  }

  /**
   * The answer as events, each yielded as soon as it arrived; ends with the final answer.
   * Events yielded before a failure stay valid (a partial answer is still worth showing).
   */
  async *stream(request: KnowledgeRequest, options: KnowledgeCallOptions = {}): AsyncGenerator<KnowledgeStreamEvent, KnowledgeAnswer> {
    const body = JSON.stringify(createKnowledgeRequestBody(request));
    if (!this.send) throw new ServiceError('invalid_configuration', '当前环境不支持网络请求');
    const context = createRequestAbortContext(this.timeoutMs, options.signal);
    let reader: ReadableStreamDefaultReader<Uint8Array> | null = null;
    let finished = false;
    try {
      const response = await this.send(this.endpoint, {
        method: 'POST',
        headers: { Accept: 'text/event-stream', 'Cache-Control': 'no-cache', 'Content-Type': 'application/json' },
        body,
        cache: 'no-store',
        credentials: 'omit',
        redirect: 'error',
        signal: context.signal,
      });
      if (!response.ok) throw await gatewayHttpError(response, UNAVAILABLE);

      const contentType = (response.headers.get('content-type') ?? '').toLowerCase();
      if (!contentType.includes('text/event-stream')) {
        const answer = decodeKnowledgeAnswer(parseJson(await readResponseText(response, JSON_LIMIT), '知识问答响应不是有效 JSON'));
        if (answer.answer !== '') yield { type: 'delta', delta: answer.answer };
        yield { type: 'completed', answer };
        finished = true;
        return answer;
      }

      const parser = new KnowledgeSseParser();
      const decoder = new TextDecoder('utf-8', { fatal: true });
      const decode = (bytes?: Uint8Array) => {
        try {
          return bytes ? decoder.decode(bytes, { stream: true }) : decoder.decode();
        } catch (error) {
          throw new ServiceError('malformed_stream', '流式响应不是有效的 UTF-8 文本', { cause: error });
        }
      };
      const tooLarge = () => new ServiceError('response_too_large', '流式响应超过大小限制');
      let completed: KnowledgeAnswer | null = null;
      const remember = (event: KnowledgeStreamEvent) => {
        if (event.type === 'completed') completed = event.answer;
        return event;
      };

      if (response.body) {
        reader = response.body.getReader();
        let received = 0;
        for (;;) {
          const { done, value } = await reader.read();
          // A body that does not follow the signal still stops at the caller's abort.
          context.signal.throwIfAborted();
          if (done) break;
          received += value.byteLength;
          if (received > STREAM_LIMIT) throw tooLarge();
          for (const event of parser.feed(decode(value))) yield remember(event);
        }
        reader = null;
      } else {
        const whole = new Uint8Array(await response.arrayBuffer());
        if (whole.byteLength > STREAM_LIMIT) throw tooLarge();
        for (const event of parser.feed(decode(whole))) yield remember(event);
      }
      for (const event of parser.feed(decode())) yield remember(event);
      for (const event of parser.finish()) yield remember(event);
      if (!completed) throw new ServiceError('malformed_stream', '流式响应未返回最终答案');
      finished = true;
      return completed;
    } catch (error) {
      throw mapNetworkError(error, context, UNAVAILABLE);
    } finally {
      // Failed, cancelled or abandoned by the consumer: the rest of the body is not wanted.
      if (reader && !finished) reader.cancel().catch(() => {});
      context.cleanup();
    }
  }

  /** The final answer alone. */
  async answer(request: KnowledgeRequest, options: KnowledgeCallOptions = {}): Promise<KnowledgeAnswer> {
    const events = this.stream(request, options);
    for (;;) {
      const step = await events.next();
      if (step.done) return step.value;
    }
  }
}
