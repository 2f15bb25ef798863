import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { KnowledgeAssistantClient } from '../services/knowledgeAssistant';
import { KNOWLEDGE_IMAGE_ORIGINS } from '../services/trustedUrls';
import { FakeSpeechRecognition } from '../test/fakeSpeechRecognition';
import { KnowledgePage } from './KnowledgePage';

const encoder = new TextEncoder();

/** One answer stream that the test writes to. */
function controlledAnswer() {
  let output!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      output = controller;
    },
  });
  const event = (name: string, data: unknown) => output.enqueue(encoder.encode(`event: ${name}\ndata: ${JSON.stringify(data)}\n\n`));
  return {
    response: new Response(body, { headers: { 'Content-Type': 'text/event-stream' } }),
    delta: (text: string) => event('delta', { delta: text }),
    progress: (stage: string, message?: string) => event('progress', { stage, message }),
    complete: (answer: Record<string, unknown>) => {
      event('completed', { citations: [], suggestedQuestions: [], ...answer });
      output.close();
    },
    cut: () => output.close(),
  };
}

type Answer = ReturnType<typeof controlledAnswer>;

function LocationProbe() {
  const location = useLocation();
  return <output data-testid="location">{location.pathname + location.search}</output>;
}

function renderPage(canUseSpeech = false) {
  const answers: Answer[] = [];
  const bodies: Array<Record<string, unknown>> = [];
  const fetch = vi.fn(async (_url: RequestInfo | URL, init?: RequestInit) => {
    bodies.push(JSON.parse(String(init?.body)) as Record<string, unknown>);
    const answer = controlledAnswer();
    answers.push(answer);
    init?.signal?.addEventListener('abort', () => answer.cut());
    return answer.response;
  });
  const createClient = () => new KnowledgeAssistantClient({ endpointUrl: 'https://answers.example.com/knowledge/answers', fetch });
  render(
    <MemoryRouter initialEntries={['/knowledge']}>
      <Routes>
        <Route path="/knowledge" element={<KnowledgePage canUseSpeech={canUseSpeech} createClient={createClient} />} />
        <Route path="/documents/:documentId" element={<LocationProbe />} />
      </Routes>
    </MemoryRouter>,
  );
  const input = () => screen.getByLabelText('提问内容') as HTMLTextAreaElement;
  return {
    answers,
    bodies,
    input,
    latest: () => answers.at(-1) as Answer,
    async ask(question: string) {
      fireEvent.change(input(), { target: { value: question } });
      fireEvent.keyDown(input(), { key: 'Enter' });
      await settle();
    },
  };
}

/** Lets the stream reader and the state updates after it run. */
const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

const answerArticles = () => screen.getAllByRole('article', { name: 'NIVRA AI 的回答' });

beforeEach(() => FakeSpeechRecognition.install());

describe('KnowledgePage', () => {
  it('streams an answer, shows its sources and suggestions, and carries the conversation id into the follow-up', async () => {
    const page = renderPage();
    await page.ask('  如何介绍 PMMA？ ');
    expect(page.bodies[0]).toEqual({ question: '如何介绍 PMMA？', locale: 'zh-CN' });
    expect(screen.getByRole('status').textContent).toContain('正在检索专业资料');
    expect(page.input().disabled).toBe(true);

    page.latest().progress('analyzing', '已找到 3 处');
    await settle();
    expect(screen.getByRole('status').textContent).toContain('正在梳理资料要点');
    page.latest().delta('PMMA 饰面');
    await settle();
    expect(answerArticles()[0]?.textContent).toContain('PMMA 饰面');

    page.latest().complete({
      answer: 'PMMA 饰面**高光**。',
      conversationId: 'conv_42',
      citations: [
        { documentId: 'nivra_material_guide', title: '板材与环保材料指南', pageNumber: 5 },
        { documentId: 'care/guide', title: '家具日常保养指南' },
      ],
      suggestedQuestions: ['一', '二', '三', '四', '五'],
    });
    await settle();
    const answer = answerArticles()[0] as HTMLElement;
    expect(within(answer).getByText('高光').tagName).toBe('STRONG');
    const sources = within(answer).getByRole('region', { name: '参考资料' });
    expect(within(sources).getAllByRole('button').map((button) => button.textContent)).toEqual(['1板材与环保材料指南第 5 页', '2家具日常保养指南']);
    expect(within(answer).getByRole('group', { name: '相关问题' }).children).toHaveLength(4);
    expect(within(screen.getByRole('group', { name: '继续提问' })).getAllByRole('button').map((b) => b.textContent)).toEqual(['一', '二', '三']);
    expect(page.input().disabled).toBe(false);
    expect(document.activeElement).toBe(page.input());

    await page.ask('还有呢？');
    expect(page.bodies[1]).toMatchObject({
      conversationId: 'conv_42',
      history: [
        { role: 'user', content: '如何介绍 PMMA？' },
        { role: 'assistant', content: 'PMMA 饰面**高光**。' },
      ],
    });
  });

  it.each([
    [{ documentId: 'care/guide', title: '保养指南' }, '/documents/care%2Fguide'],
    [{ documentId: 'nivra_technical', title: '技术手册', pageNumber: 37 }, '/documents/nivra_technical?page=37'],
  ])('opens the cited document %j at %s', async (citation, location) => {
    const page = renderPage();
    await page.ask('q');
    page.latest().complete({ answer: 'a', citations: [citation] });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: new RegExp(citation.title) }));
    expect(screen.getByTestId('location').textContent).toBe(location);
  });

  it('keeps the newest text in view while the answer streams, not the text of the update before', async () => {
    const page = renderPage();
    const log = screen.getByRole('log', { name: '对话记录' });
    // No layout here: the log's height stands in as the length of its text.
    Object.defineProperty(log, 'scrollHeight', { configurable: true, get: () => log.textContent!.length });
    const scrollTo = vi.fn();
    log.scrollTo = scrollTo as typeof log.scrollTo;
    await page.ask('介绍一下门板');
    for (const delta of ['门板有三类。', '\n\n第一类是吸塑门板，适合现代风格。', '\n\n- 模压\n- 烤漆', '\n\n| 类型 | 特点 |\n| --- | --- |\n| 吸塑 | 耐用 |\n']) {
      page.latest().delta(delta);
      await settle();
      expect(scrollTo.mock.lastCall?.[0]).toMatchObject({ top: log.textContent!.length });
    }
  });

  it('blinks the caret of a growing answer by a timer twice a second and stops when the answer ends', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const page = renderPage();
      await page.ask('q');
      page.latest().delta('门板');
      await settle();
      const box = answerArticles()[0]?.querySelector('.knowledge-message__answer.is-streaming') as HTMLElement;
      const off = () => box.hasAttribute('data-caret-off');
      expect(off()).toBe(false);
      act(() => vi.advanceTimersByTime(500));
      expect(off()).toBe(true);
      act(() => vi.advanceTimersByTime(500));
      expect(off()).toBe(false);
      act(() => vi.advanceTimersByTime(500));
      expect(off()).toBe(true);
      page.latest().complete({ answer: '门板' });
      await settle();
      expect(box.className).toBe('knowledge-message__answer');
      expect(off()).toBe(false);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stopped before any text shows the stop notice, which the next question does not send as history', async () => {
    const page = renderPage();
    await page.ask('第一问');
    fireEvent.click(screen.getByRole('button', { name: '停止回答' }));
    await settle();
    expect(answerArticles()[0]?.textContent).toContain('已停止本次回答。');
    expect(screen.queryByText('重新提问')).toBeNull();
    await page.ask('第二问');
    expect(page.bodies[1]?.history).toEqual([{ role: 'user', content: '第一问' }]);
  });

  it('keeps the text of a cut stream with the error and asks the same question again from "重新提问"', async () => {
    const page = renderPage();
    await page.ask('量尺流程');
    page.latest().delta('第一步');
    page.latest().cut();
    await settle();
    const answer = answerArticles()[0] as HTMLElement;
    expect(answer.textContent).toContain('第一步');
    expect(within(answer).getByRole('alert').textContent).toContain('流式响应未完整结束');
    fireEvent.click(within(answer).getByRole('button', { name: '重新提问' }));
    await settle();
    expect(page.bodies[1]).toMatchObject({ question: '量尺流程', history: [{ role: 'user', content: '量尺流程' }] });
  });

  it('renders only trusted images, removes scripts and event handlers, and wraps tables', async () => {
    const page = renderPage();
    await page.ask('q');
    const trusted = `${KNOWLEDGE_IMAGE_ORIGINS[0]}/docs/page-3.jpg`;
    page.latest().complete({
      answer: [
        `![第 3 页](${trusted})`,
        '![外部](https://evil.example.com/x.jpg)',
        `<img src="${trusted}" onerror="alert(1)">`,
        '<script>window.hacked = true</script>',
        '| 资料 | 页码 |\n|---|---|\n| 指南 | 3 |',
      ].join('\n\n'),
    });
    await settle();
    const answer = answerArticles()[0] as HTMLElement;
    const images = answer.querySelectorAll('img');
    expect([...images].map((image) => [image.getAttribute('src'), image.getAttribute('alt'), image.getAttribute('loading'), image.getAttribute('referrerpolicy')])).toEqual([
      [trusted, '第 3 页', 'lazy', 'no-referrer'],
      [trusted, '知识库配图', 'lazy', 'no-referrer'],
    ]);
    expect(answer.querySelector('[onerror]')).toBeNull();
    expect(answer.querySelector('script')).toBeNull();
    expect(answer.textContent).not.toContain('hacked');
    expect(within(answer).getByRole('region', { name: '表格' }).querySelector('table')).not.toBeNull();
  });

  it('starts a conversation from a starter, and "开始新对话" empties it and forgets the conversation id', async () => {
    const page = renderPage();
    expect((screen.getByRole('button', { name: '开始新对话' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '请概括尼芙拉的核心产品系统。' }));
    await settle();
    expect(page.bodies[0]?.question).toBe('请概括尼芙拉的核心产品系统。');
    page.latest().complete({ answer: 'a', conversationId: 'conv_1' });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '开始新对话' }));
    expect(screen.getByRole('heading', { name: '今天想了解什么？' })).toBeTruthy();
    await page.ask('新问题');
    expect(page.bodies[1]).toEqual({ question: '新问题', locale: 'zh-CN' });
  });

  it('copies an answer and shows the check mark for 1.6 seconds', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    const page = renderPage();
    await page.ask('q');
    page.latest().complete({ answer: '可复制的回答' });
    await settle();
    vi.useFakeTimers();
    try {
      fireEvent.click(screen.getByRole('button', { name: '复制回答' }));
      await act(async () => {});
      expect(writeText).toHaveBeenCalledWith('可复制的回答');
      expect(screen.getByRole('button', { name: '已复制' })).toBeTruthy();
      act(() => vi.advanceTimersByTime(1_600));
      expect(screen.getByRole('button', { name: '复制回答' })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('KnowledgePage dictation', () => {
  const mic = () => screen.getByRole('button', { name: /语音输入/ });

  it('has no microphone without the speech permission', () => {
    renderPage(false);
    expect(screen.queryByRole('button', { name: /语音输入/ })).toBeNull();
  });

  it('says cleanly that the web view has no recogniser', () => {
    vi.stubGlobal('webkitSpeechRecognition', undefined);
    renderPage(true);
    fireEvent.click(mic());
    expect(screen.getByRole('alert').textContent).toContain('当前系统 WebView 不支持语音识别。');
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('writes the transcript after the typed text and stops from the button', async () => {
    const page = renderPage(true);
    fireEvent.change(page.input(), { target: { value: ' 请问 ' } });
    fireEvent.click(mic());
    expect(page.input().placeholder).toBe('正在启动语音识别…');
    await settle();
    expect(screen.getByText('正在聆听，识别文字会实时填入提问框。')).toBeTruthy();
    act(() => FakeSpeechRecognition.latest().hear('尼夫拉  板材'));
    expect(page.input().value).toBe('请问 尼芙拉 板材');
    fireEvent.click(screen.getByRole('button', { name: '结束语音输入' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.activeElement).toBe(page.input());
  });

  it('explains a run that ends within 1.2 seconds without a result, and one that heard nothing', async () => {
    renderPage(true);
    fireEvent.click(mic());
    await settle();
    act(() => FakeSpeechRecognition.latest().end());
    expect(screen.getByRole('alert').textContent).toContain('系统语音识别服务没有成功启动，请检查听写与语音识别设置。');

    fireEvent.click(mic());
    await settle();
    const now = Date.now();
    vi.spyOn(Date, 'now').mockReturnValue(now + 5_000);
    act(() => FakeSpeechRecognition.latest().end());
    expect(screen.getByRole('alert').textContent).toContain('没有识别到有效内容，请重新点击麦克风并完整说出问题。');
  });

  it('ignores a transcript of an older attempt', async () => {
    const page = renderPage(true);
    fireEvent.click(mic());
    await settle();
    const older = FakeSpeechRecognition.latest();
    act(() => older.fail('no-speech'));
    expect(screen.getByRole('alert').textContent).toContain('没有检测到清晰语音');
    // The failed run has not ended yet when the user tries again.
    fireEvent.click(mic());
    await settle();
    expect(FakeSpeechRecognition.instances).toHaveLength(2);
    act(() => older.hear('旧的识别'));
    expect(page.input().value).toBe('');
    act(() => FakeSpeechRecognition.latest().hear('新的识别'));
    expect(page.input().value).toBe('新的识别');
  });

  it('stops a run automatically after 60 seconds', async () => {
    vi.useFakeTimers();
    try {
      renderPage(true);
      fireEvent.click(mic());
      await act(async () => {});
      const run = FakeSpeechRecognition.latest();
      const stop = vi.spyOn(run, 'stop');
      act(() => vi.advanceTimersByTime(59_999));
      expect(stop).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(stop).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
