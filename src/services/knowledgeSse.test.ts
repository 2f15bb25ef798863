// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { serviceFailure as failure } from '../test/serviceFailure';
import { KNOWLEDGE_STREAM_LINE_LIMIT, KnowledgeSseParser, type KnowledgeStreamEvent } from './knowledgeSse';

const encoder = new TextEncoder();

const completedData = JSON.stringify({
  answer: '柜体 ✓ 完成',
  conversationId: 'conv_1',
  citations: [{ documentId: 'nivra_material_guide', title: '板材指南', pageNumber: 3 }],
  suggestedQuestions: ['下一步？'],
});

const sample = [
  ': keep-alive',
  'event: metadata',
  'data: {"requestId":"kqa_1","status":"processing"}',
  '',
  'event: progress',
  'data: {"stage":"retrieving","message":"正在检索"}',
  '',
  'event: delta',
  'data: {"delta":"门墙柜😀一体"}',
  '',
  'data: {"delta":"化"}',
  '',
  'event: completed',
  `data: ${completedData}`,
  '',
  '',
];

const expected: KnowledgeStreamEvent[] = [
  { type: 'metadata', requestId: 'kqa_1', status: 'processing' },
  { type: 'progress', stage: 'retrieving', message: '正在检索' },
  { type: 'delta', delta: '门墙柜😀一体' },
  { type: 'delta', delta: '化' },
  {
    type: 'completed',
    answer: {
      answer: '柜体 ✓ 完成',
      conversationId: 'conv_1',
      citations: [{ documentId: 'nivra_material_guide', title: '板材指南', pageNumber: 3 }],
      suggestedQuestions: ['下一步？'],
    },
  },
];

/** Feeds `bytes` in the given pieces through a streaming strict decoder, as the client does. */
function parseBytes(bytes: Uint8Array, cuts: number[]): KnowledgeStreamEvent[] {
  const parser = new KnowledgeSseParser();
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const events: KnowledgeStreamEvent[] = [];
  let start = 0;
  for (const cut of [...cuts, bytes.length]) {
    events.push(...parser.feed(decoder.decode(bytes.subarray(start, cut), { stream: true })));
    start = cut;
  }
  events.push(...parser.feed(decoder.decode()), ...parser.finish());
  return events;
}


describe('KnowledgeSseParser', () => {
  const endings = { LF: '\n', CRLF: '\r\n', CR: '\r' };

  it.each(Object.entries(endings))('gives the same events for every split position with %s line ends', (_name, ending) => {
    const bytes = encoder.encode(sample.join(ending));
    expect(parseBytes(bytes, [])).toEqual(expected);
    for (let cut = 1; cut < bytes.length; cut += 1) {
      expect(parseBytes(bytes, [cut]), `split at byte ${cut}`).toEqual(expected);
    }
  });

  it('gives the same events when every byte arrives alone (multi-byte characters split across chunks)', () => {
    const bytes = encoder.encode(sample.join('\r\n'));
    expect(parseBytes(bytes, Array.from({ length: bytes.length - 1 }, (_, i) => i + 1))).toEqual(expected);
  });

  it('treats a "\\r" at the end of one piece and "\\n" at the start of the next as one line end', () => {
    const parser = new KnowledgeSseParser();
    expect(parser.feed('data: {"delta":"a"}\r')).toEqual([]);
    expect(parser.feed('\n\r')).toEqual([{ type: 'delta', delta: 'a' }]);
    // The "\n" after that lone "\r" belongs to it: no second empty line, no second dispatch.
    expect(parser.feed('\ndata: {"delta":"b"}\n\n')).toEqual([{ type: 'delta', delta: 'b' }]);
  });

  it('yields each event as soon as its empty line arrives', () => {
    const parser = new KnowledgeSseParser();
    expect(parser.feed('event: delta\ndata: {"delta":"x"}\n')).toEqual([]);
    expect(parser.feed('\n')).toEqual([{ type: 'delta', delta: 'x' }]);
  });

  it('removes a byte-order mark only at the start of the stream', () => {
    const parser = new KnowledgeSseParser();
    expect(parser.feed('\uFEFFdata: {"delta":"a"}\n\n\uFEFFdata: {"delta":"b"}\n\n')).toEqual([{ type: 'delta', delta: 'a' }]);
  });

  it('joins data lines with "\\n", ignores comments, unknown fields, unknown events, [DONE] and empty deltas', () => {
    const parser = new KnowledgeSseParser();
    const events = parser.feed(
      [
        'data: {"delta":',
        'data: "a"}',
        'id: 7',
        'retry: 10',
        ': comment',
        '',
        'event: usage',
        'data: {"tokens":3}',
        '',
        'data: [DONE]',
        '',
        'data: {"delta":""}',
        '',
        'event: delta',
        '',
        'data:{"delta":" b"}',
        '',
        '',
      ].join('\n'),
    );
    expect(events).toEqual([
      { type: 'delta', delta: 'a' },
      { type: 'delta', delta: ' b' },
    ]);
  });

  it.each([
    ['{"delta":"a\\n\\"b\\u4e2d"}', 'a\n"b中'],
    ['{ "delta": "a" }', 'a'],
    ['{"delta":"a","extra":1}', 'a'],
    ['{"delta":"a","delta":"b"}', 'b'],
  ])('reads the delta of %s as JSON does', (payload, delta) => {
    expect(new KnowledgeSseParser().feed(`data: ${payload}\n\n`)).toEqual([{ type: 'delta', delta }]);
  });

  it('reads runs of delta events the same with "\n" line ends (read whole) as with "\r\n" (read line by line)', () => {
    const lines = [
      'event: delta', 'data: {"delta":"门墙柜😀"}', '',
      'event: delta', 'data: {"delta":""}', '',
      'event: delta', 'data: {"delta":"a\\"b"}', '',
      ': keep-alive', '',
      'event: delta', 'data: {"delta":"x"}', 'data: ', '',
      'event:delta', 'data: {"delta":"无空格"}', '',
      'event: delta', 'data: {"delta":"末尾"}', '', '',
      'data: {"delta":"message"}', '',
      'event: delta', 'data: {"delta":"再一段"}', '', '',
    ];
    const lfText = lines.join('\n');
    const crlfText = lines.join('\r\n');
    const lf = new KnowledgeSseParser().feed(lfText);
    expect(lf).toEqual(new KnowledgeSseParser().feed(crlfText));
    expect(lf.map((event) => (event.type === 'delta' ? event.delta : event.type))).toEqual(['门墙柜😀', 'a"b', 'x', '无空格', '末尾', 'message', '再一段']);
    // Cut in two anywhere: the first piece yields exactly the events it completes (as the same
    // cut of the "\r\n" text does), and both pieces together yield them all.
    for (let cut = 1; cut < lfText.length; cut += 1) {
      const lfParser = new KnowledgeSseParser();
      const first = lfParser.feed(lfText.slice(0, cut));
      const crlfCut = cut + (lfText.slice(0, cut).match(/\n/g)?.length ?? 0);
      expect(first, `cut at ${cut}`).toEqual(new KnowledgeSseParser().feed(crlfText.slice(0, crlfCut)));
      expect([...first, ...lfParser.feed(lfText.slice(cut))], `cut at ${cut}`).toEqual(lf);
    }
    const small = new KnowledgeSseParser();
    expect(lfText.match(/[^]{1,3}/g)?.flatMap((piece) => small.feed(piece))).toEqual(lf);
  });

  it('fails at the end of a stream without a completed event, retryably, even after [DONE]', () => {
    const parser = new KnowledgeSseParser();
    parser.feed('data: {"delta":"a"}\n\ndata: [DONE]\n\n');
    expect(failure(() => parser.finish())).toMatchObject({ code: 'malformed_stream', message: '流式响应未完整结束', retryable: true });
  });

  it('dispatches a last unterminated line at finish', () => {
    const parser = new KnowledgeSseParser();
    expect(parser.feed(`event: completed\ndata: ${completedData}`)).toEqual([]);
    expect(parser.finish()).toEqual([expected[4]]);
  });

  it('accepts a line of exactly 512 KiB and refuses one byte more, whole or still partial', () => {
    const prefix = 'data: {"delta":"';
    const suffix = '"}';
    const fill = (bytes: number) => prefix + 'x'.repeat(bytes - prefix.length - suffix.length) + suffix;
    const exact = fill(KNOWLEDGE_STREAM_LINE_LIMIT);
    // With and without the event line (a whole delta event is read in one piece when it can be).
    for (const lead of ['', 'data: {"delta":"a"}\n\nevent: delta\n']) {
      const events = new KnowledgeSseParser().feed(`${lead}${exact}\n\n`);
      expect(events.at(-1)).toEqual({ type: 'delta', delta: 'x'.repeat(KNOWLEDGE_STREAM_LINE_LIMIT - prefix.length - suffix.length) });
      expect(failure(() => new KnowledgeSseParser().feed(`${lead}${fill(KNOWLEDGE_STREAM_LINE_LIMIT + 1)}\n\n`))).toMatchObject({
        code: 'response_too_large',
        message: '流式响应单行过长',
      });
    }
    // A partial line is refused as soon as it is too long, counted in bytes, not UTF-16 units.
    const partial = new KnowledgeSseParser();
    partial.feed('x'.repeat(KNOWLEDGE_STREAM_LINE_LIMIT - 3));
    expect(partial.feed('中')).toEqual([]);
    expect(failure(() => partial.feed('x'))).toMatchObject({ message: '流式响应单行过长' });
  }, 20_000);

  it('accepts a comment line of exactly 512 KiB in UTF-8 and refuses one of 512 KiB + 1', () => {
    const exact = ':x' + '中'.repeat((KNOWLEDGE_STREAM_LINE_LIMIT - 2) / 3); // 2 + 3 × 174762 bytes
    expect(new KnowledgeSseParser().feed(`${exact}\n`)).toEqual([]);
    expect(failure(() => new KnowledgeSseParser().feed(`${exact}x\n`)).message).toBe('流式响应单行过长');
  });

  it('limits the data of one event to 512 KiB counted over its lines, and event names to 128 bytes', () => {
    const line = `data: ${'x'.repeat(200 * 1024)}\n`;
    expect(failure(() => new KnowledgeSseParser().feed(line.repeat(3)))).toMatchObject({
      code: 'response_too_large',
      message: '流式事件内容过长',
    });
    // Exactly 512 KiB of data in three-byte characters over two lines (each plus its "\n") is
    // accepted; one more (empty) data line is not.
    const half = `data: ${'中'.repeat((KNOWLEDGE_STREAM_LINE_LIMIT / 2 - 1) / 3)}\n`;
    const full = new KnowledgeSseParser();
    expect(full.feed(half + half)).toEqual([]);
    expect(failure(() => full.feed('data\n')).message).toBe('流式事件内容过长');
    expect(new KnowledgeSseParser().feed(`event: ${'e'.repeat(128)}\n`)).toEqual([]);
    expect(failure(() => new KnowledgeSseParser().feed(`event: ${'名'.repeat(43)}\n`))).toMatchObject({
      code: 'malformed_stream',
      message: '流式事件名称过长',
    });
  });

  it.each([
    ['data: {not json}\n\n', 'malformed_stream', '流式响应格式无效'],
    ['data: [1,2]\n\n', 'malformed_stream', '流式事件格式无效'],
    ['data: {"delta":"a\tb"}\n\n', 'malformed_stream', '流式响应格式无效'],
    ['event: progress\ndata: {}\n\n', 'bad_response', '响应字段 stage 缺失'],
    ['event: delta\ndata: {"text":"a"}\n\n', 'bad_response', '响应字段 delta 缺失'],
    ['event: completed\ndata: {"citations":[1]}\n\n', 'bad_response', '引用 0 格式无效'],
  ])('refuses %j', (text, code, message) => {
    expect(failure(() => new KnowledgeSseParser().feed(text))).toMatchObject({ code, message });
  });

  it.each([
    [{ code: 'quota', message: '今日额度已用完', retryable: true, retryAfterSeconds: 30 }, { code: 'quota', retryable: true, retryAfterSeconds: 30 }],
    [{ message: '服务繁忙' }, { code: 'remote_error', retryable: false, retryAfterSeconds: undefined }],
    [{ message: '服务繁忙', retryable: 'yes', retryAfterSeconds: -1 }, { retryable: false, retryAfterSeconds: undefined }],
  ])('raises a server error event %j with its message unchanged', (data, fields) => {
    const error = failure(() => new KnowledgeSseParser().feed(`event: error\ndata: ${JSON.stringify(data)}\n\n`));
    expect(error).toMatchObject({ message: data.message, ...fields });
  });
});
