import { describe, expect, it, vi } from 'vitest';
import type { ServiceError } from './errors';
import { serviceFailure as requestFailure } from '../test/serviceFailure';
import {
  createKnowledgeRequestBody,
  KnowledgeAssistantClient,
  type KnowledgeHistoryItem,
  type KnowledgeStreamEvent,
} from './knowledgeAssistant';

const encoder = new TextEncoder();
const ENDPOINT = 'https://answers.example.com/knowledge/answers';


describe('createKnowledgeRequestBody', () => {
  it('trims the question, counts scalar values (1000 emoji pass, 1001 fail), and checks the locale', () => {
    expect(createKnowledgeRequestBody({ question: '  问题  ' })).toEqual({ question: '问题', locale: 'zh-CN' });
    expect(createKnowledgeRequestBody({ question: '😀'.repeat(1000) }).question).toHaveLength(2000);
    expect(requestFailure(() => createKnowledgeRequestBody({ question: '😀'.repeat(1001) }))).toMatchObject({
      code: 'invalid_request',
      message: '问题内容过长',
    });
    expect(requestFailure(() => createKnowledgeRequestBody({ question: ' \n ' })).message).toBe('问题不能为空');
    expect(createKnowledgeRequestBody({ question: 'q', locale: ' zh-CN ' }).locale).toBe('zh-CN');
    expect(requestFailure(() => createKnowledgeRequestBody({ question: 'q', locale: 'en-US' })).message).toBe('暂不支持该语言');
  });

  it.each([
    [' conv_1-A ', 'conv_1-A'],
    ['a'.repeat(128), 'a'.repeat(128)],
    ['a'.repeat(129), undefined],
    ['会话', undefined],
    ['', undefined],
  ])('keeps the conversation id %j only when well formed', (conversationId, kept) => {
    expect(createKnowledgeRequestBody({ question: 'q', conversationId }).conversationId).toBe(kept);
  });

  it('sends the newest 12 usable history items, oldest first, without streaming, foreign-role or empty items', () => {
    const history: KnowledgeHistoryItem[] = Array.from({ length: 30 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: ` m${i} ` }));
    history.splice(28, 0, { role: 'assistant', content: 'streaming', isStreaming: true }, { role: 'system' as 'user', content: 'x' }, { role: 'user', content: '  ' });
    const body = createKnowledgeRequestBody({ question: 'q', history });
    expect(body.history?.map((item) => item.content)).toEqual(Array.from({ length: 12 }, (_, i) => `m${18 + i}`));
    expect(body.history?.[0]).toEqual({ role: 'user', content: 'm18' });
    expect(createKnowledgeRequestBody({ question: 'q', history: [] })).not.toHaveProperty('history');
  });

  it('cuts items to 2000 scalar values and stops when the 20000 budget is used up', () => {
    const long = (tag: string) => ({ role: 'user' as const, content: tag + '😀'.repeat(2500) });
    const body = createKnowledgeRequestBody({ question: 'q', history: Array.from({ length: 12 }, (_, i) => long(String.fromCharCode(65 + i))) });
    expect(body.history).toHaveLength(10);
    expect(body.history?.[0]?.content.startsWith('C')).toBe(true);
    expect([...(body.history?.[9]?.content ?? '')]).toHaveLength(2000);
    // A budget remainder shorter than the item cuts it to the remainder.
    const mixed = createKnowledgeRequestBody({ question: 'q', history: [long('A'), ...Array.from({ length: 9 }, () => long('B')), { role: 'user', content: 'x'.repeat(1500) }] });
    expect(mixed.history?.map((item) => [...item.content].length)).toEqual([500, ...Array(9).fill(2000), 1500]);
  });

  it('checks section ids, dropping duplicates in order', () => {
    expect(createKnowledgeRequestBody({ question: 'q', sectionIds: [' designAcademy', 'orderDelivery', 'designAcademy'] }).sectionIds).toEqual([
      'designAcademy',
      'orderDelivery',
    ]);
    expect(requestFailure(() => createKnowledgeRequestBody({ question: 'q', sectionIds: ['prices'] })).message).toBe('资料范围无效');
  });
});

/** A response whose body arrives in `chunks`, one per read, noting a cancellation. */
function streamedResponse(chunks: Array<string | Uint8Array>, contentType = 'text/event-stream; charset=utf-8') {
  const state = { cancelled: false, reads: 0 };
  const body = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        const chunk = chunks[state.reads];
        state.reads += 1;
        if (chunk === undefined) controller.close();
        else controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
      },
      cancel() {
        state.cancelled = true;
      },
    },
    { highWaterMark: 0 },
  );
  return { response: new Response(body, { headers: { 'Content-Type': contentType } }), state };
}

async function collect(client: KnowledgeAssistantClient, signal?: AbortSignal) {
  const events: KnowledgeStreamEvent[] = [];
  try {
    for await (const event of client.stream({ question: '介绍 PMMA' }, { signal })) events.push(event);
    return { events, error: null };
  } catch (error) {
    return { events, error: error as ServiceError };
  }
}

const completed = 'event: completed\ndata: {"answer":"完整回答","conversationId":"conv_9"}\n\n';

describe('KnowledgeAssistantClient', () => {
  it('refuses endpoints that are not https (http only on loopback), carry credentials or a fragment', () => {
    for (const bad of ['http://answers.example.com/a', 'https://u:p@answers.example.com/a', 'https://answers.example.com/a#x', 'nonsense']) {
      expect(() => new KnowledgeAssistantClient({ endpointUrl: bad, fetch: vi.fn() })).toThrow('知识问答接口地址无效');
    }
    for (const good of ['http://127.0.0.1:4096/a', 'http://[::1]/a', 'http://localhost/a', ` ${ENDPOINT} `]) {
      expect(() => new KnowledgeAssistantClient({ endpointUrl: good, fetch: vi.fn() })).not.toThrow();
    }
  });

  it('posts the body with the stream headers, uncached, without credentials or redirects', async () => {
    const fetch = vi.fn(async (..._args: Parameters<typeof globalThis.fetch>) => streamedResponse([completed]).response);
    const client = new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch });
    await client.answer({ question: ' 介绍 PMMA ', conversationId: 'conv_1', history: [{ role: 'user', content: '上一问' }] });
    const [url, init] = fetch.mock.calls[0] ?? [];
    expect(url).toBe(ENDPOINT);
    expect(init).toMatchObject({ method: 'POST', cache: 'no-store', credentials: 'omit', redirect: 'error' });
    expect(init?.headers).toEqual({ Accept: 'text/event-stream', 'Cache-Control': 'no-cache', 'Content-Type': 'application/json' });
    expect(JSON.parse(String(init?.body))).toEqual({
      question: '介绍 PMMA',
      conversationId: 'conv_1',
      history: [{ role: 'user', content: '上一问' }],
      locale: 'zh-CN',
    });
  });

  it('yields each event before the next chunk is read', async () => {
    const { response, state } = streamedResponse(['event: delta\ndata: {"delta":"第一段"}\n\n', completed]);
    const client = new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => response });
    const events = client.stream({ question: 'q' });
    expect((await events.next()).value).toEqual({ type: 'delta', delta: '第一段' });
    expect(state.reads).toBe(1);
    const rest: unknown[] = [];
    for (let step = await events.next(); !step.done; step = await events.next()) rest.push(step.value);
    expect(rest).toEqual([{ type: 'completed', answer: expect.objectContaining({ answer: '完整回答', conversationId: 'conv_9' }) }]);
  });

  it('turns a JSON answer into one delta and completed, and an empty JSON answer into completed alone', async () => {
    const json = (answer: string) => new Response(JSON.stringify({ answer, citations: [] }), { headers: { 'Content-Type': 'application/json' } });
    const full = await collect(new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => json('全部') }));
    expect(full.events.map((event) => event.type)).toEqual(['delta', 'completed']);
    const empty = await collect(new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => json('') }));
    expect(empty.events.map((event) => event.type)).toEqual(['completed']);
    const broken = await collect(new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => new Response('<html>', { headers: { 'Content-Type': 'text/html' } }) }));
    expect(broken.error).toMatchObject({ code: 'bad_response', message: '知识问答响应不是有效 JSON' });
  });

  it('cancels a stream over 8 MiB and keeps the events yielded before', async () => {
    const filler = `: ${'x'.repeat(256 * 1024 - 3)}\n`; // 256 KiB comment lines
    const { response, state } = streamedResponse(['event: delta\ndata: {"delta":"开头"}\n\n', ...Array(33).fill(filler), completed]);
    const { events, error } = await collect(new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => response }));
    expect(events).toEqual([{ type: 'delta', delta: '开头' }]);
    expect(error).toMatchObject({ code: 'response_too_large', message: '流式响应超过大小限制' });
    expect(state.cancelled).toBe(true);
  });

  it.each([
    ['a stream cut before completed', ['event: delta\ndata: {"delta":"半"}\n\n'], 'malformed_stream', '流式响应未完整结束'],
    ['invalid UTF-8', [new Uint8Array([0x64, 0x61, 0xff, 0x0a])], 'malformed_stream', '流式响应不是有效的 UTF-8 文本'],
    ['a UTF-8 character cut at the end', [new Uint8Array([0xe4, 0xb8])], 'malformed_stream', '流式响应不是有效的 UTF-8 文本'],
    ['a server error event', ['event: error\ndata: {"code":"busy","message":"服务繁忙"}\n\n'], 'busy', '服务繁忙'],
  ])('fails for %s', async (_name, chunks, code, message) => {
    const { error } = await collect(new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => streamedResponse(chunks).response }));
    expect(error).toMatchObject({ code, message });
  });

  it('maps a failed status to the gateway error with the service fallback text', async () => {
    const fetch = async () => new Response('oops', { status: 502 });
    const { error } = await collect(new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch }));
    expect(error).toMatchObject({ code: 'service_unavailable', message: 'AI 资料问答服务暂时不可用', status: 502, retryable: true });
  });

  it('ends with "aborted" when the caller aborts mid-stream, and cancels the body', async () => {
    const { response, state } = streamedResponse(['event: delta\ndata: {"delta":"a"}\n\n', completed]);
    const controller = new AbortController();
    const client = new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => response });
    const events = client.stream({ question: 'q' }, { signal: controller.signal });
    await events.next();
    controller.abort();
    await expect(events.next()).rejects.toMatchObject({ code: 'aborted' });
    expect(state.cancelled).toBe(true);
  });

  it('times out with the time-out text', async () => {
    vi.useFakeTimers();
    try {
      const fetch = (_url: RequestInfo | URL, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(init.signal?.reason)));
      const pending = collect(new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch, timeoutMs: 5_000 }));
      await vi.advanceTimersByTimeAsync(5_000);
      expect((await pending).error).toMatchObject({ code: 'timeout', message: '请求超时，请稍后重试' });
    } finally {
      vi.useRealTimers();
    }
  });

  it('answer() returns the final answer', async () => {
    const client = new KnowledgeAssistantClient({ endpointUrl: ENDPOINT, fetch: async () => streamedResponse(['event: delta\ndata: {"delta":"x"}\n\n', completed]).response });
    expect(await client.answer({ question: 'q' })).toMatchObject({ answer: '完整回答', citations: [], suggestedQuestions: [] });
  });
});
