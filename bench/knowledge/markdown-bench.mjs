// The knowledge answer's Markdown per streamed event, outside the host: the answer grows by one
// delta per event and is rendered as the page renders it (cut into settled blocks and a growing
// tail, each part memoised, so per event only the tail's Markdown is rendered again), in jsdom
// with React's production build. Three renderers of the same parts, alternating round by round:
//   - react-markdown's <Markdown> component per part (the processor built again on every render),
//   - SanitizedMarkdownParts (one frozen processor per module),
//   - the floor: the same parts as plain text paragraphs, i.e. React, the block split and the DOM
//     without any Markdown.
// Prints the median and p95 per event of each, and each against the floor.
// Run from the repository root: node bench/knowledge/markdown-bench.mjs [--rounds N] [--events N]
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { performance } from 'node:perf_hooks';
import { answerDelta } from './answer-delta.mjs';

process.env.NODE_ENV = 'production';

const { values: options } = parseArgs({ options: { rounds: { type: 'string', default: '7' }, events: { type: 'string', default: '200' } } });
const rounds = Math.max(1, Number.parseInt(options.rounds, 10) || 7);
const eventCount = Math.max(10, Number.parseInt(options.events, 10) || 200);
const repositoryRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

const { JSDOM } = await import('jsdom');
const dom = new JSDOM('<!doctype html><html><body></body></html>', { pretendToBeVisual: true });
for (const key of ['window', 'document', 'navigator', 'HTMLElement', 'Node', 'Element', 'MutationObserver']) {
  Object.defineProperty(globalThis, key, { value: dom.window[key], configurable: true, writable: true });
}

const { createElement, memo, useMemo } = await import('react');
const { flushSync } = await import('react-dom');
const { createRoot } = await import('react-dom/client');
const { default: Markdown } = await import('react-markdown');
const { default: rehypeRaw } = await import('rehype-raw');
const { default: rehypeSanitize } = await import('rehype-sanitize');
const { default: remarkGfm } = await import('remark-gfm');
const { createServer } = await import('vite');

// The host bench's stand-in answer, the whole text after each event.
const texts = [];
for (let n = 1, text = ''; n <= eventCount; n += 1) texts.push((text += answerDelta(n)));

const median = (values) => quantile(values, 0.5);
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
}

const vite = await createServer({
  root: repositoryRoot,
  configFile: join(repositoryRoot, 'vite.config.ts'),
  mode: 'production',
  server: { middlewareMode: true, hmr: false, ws: false },
  appType: 'custom',
  logLevel: 'error',
});

try {
  const markdownModule = await vite.ssrLoadModule('/src/components/markdown/SanitizedMarkdown.tsx');
  const { splitAnswerBlocks } = await vite.ssrLoadModule('/src/pages/knowledge/answerBlocks.ts');
  const { SanitizedMarkdownParts, MARKDOWN_SANITIZE_SCHEMA, componentsFor } = markdownModule;
  const imageUrl = (url) => (url.startsWith('https://') ? url : null);

  // The renderer before this module built its own processor: react-markdown per part.
  const REMARK_PLUGINS = [remarkGfm];
  const REHYPE_PLUGINS = [rehypeRaw, [rehypeSanitize, MARKDOWN_SANITIZE_SCHEMA]];
  const ReactMarkdownPart = memo(function ReactMarkdownPart({ markdown }) {
    return createElement(Markdown, { remarkPlugins: REMARK_PLUGINS, rehypePlugins: REHYPE_PLUGINS, components: componentsFor(imageUrl) }, markdown);
  });
  const ReactMarkdownParts = ({ parts }) =>
    createElement('div', { className: 'markdown-body' }, parts.map((part, index) => createElement(ReactMarkdownPart, { key: index, markdown: part })));
  const PlainPart = memo(function PlainPart({ markdown }) {
    return createElement('p', null, markdown);
  });
  const PlainParts = ({ parts }) => createElement('div', { className: 'markdown-body' }, parts.map((part, index) => createElement(PlainPart, { key: index, markdown: part })));

  // As the page's answer text: the split in a memo of the text, the parts to the renderer.
  const answerOf = (Parts) =>
    function Answer({ text }) {
      const parts = useMemo(() => {
        const { settled, tail } = splitAnswerBlocks(text);
        return tail === '' ? settled : [...settled, tail];
      }, [text]);
      return createElement(Parts, { parts, imageUrl });
    };
  const renderers = {
    'react-markdown per part': answerOf(ReactMarkdownParts),
    'SanitizedMarkdownParts': answerOf(SanitizedMarkdownParts),
    'floor (plain text parts)': answerOf(PlainParts),
  };

  // Both Markdown renderers must give the same page.
  const markupOf = (Answer) => {
    const container = document.createElement('div');
    const root = createRoot(container);
    flushSync(() => root.render(createElement(Answer, { text: texts.at(-1) })));
    const html = container.innerHTML;
    root.unmount();
    return html;
  };
  if (markupOf(renderers['react-markdown per part']) !== markupOf(renderers.SanitizedMarkdownParts)) {
    throw new Error('the two Markdown renderers give different markup for the answer');
  }

  /** One streamed answer: a render and commit per event; the time of each. */
  function stream(Answer) {
    const container = document.createElement('div');
    document.body.append(container);
    const root = createRoot(container);
    const times = [];
    for (const text of texts) {
      const started = performance.now();
      flushSync(() => root.render(createElement(Answer, { text })));
      times.push(performance.now() - started);
    }
    root.unmount();
    container.remove();
    return times;
  }

  for (const Answer of Object.values(renderers)) stream(Answer); // warm-up
  const all = Object.fromEntries(Object.keys(renderers).map((name) => [name, []]));
  const perRound = Object.fromEntries(Object.keys(renderers).map((name) => [name, []]));
  for (let round = 0; round < rounds; round += 1) {
    for (const [name, Answer] of Object.entries(renderers)) {
      const times = stream(Answer);
      all[name].push(...times);
      perRound[name].push(median(times));
    }
  }

  const floor = median(all['floor (plain text parts)']);
  console.log(`Knowledge answer Markdown per event in jsdom (React production build), ${eventCount} events x ${rounds} rounds, final answer ${texts.at(-1).length} characters:`);
  for (const name of Object.keys(renderers)) {
    const m = median(all[name]);
    console.log(
      `  ${name.padEnd(26)} median ${m.toFixed(3)} ms, p95 ${quantile(all[name], 0.95).toFixed(3)} ms per event, ${(m / floor).toFixed(1)}x the floor; round medians ${perRound[name].map((v) => v.toFixed(2)).join(' ')}`,
    );
  }
  const before = median(all['react-markdown per part']);
  const after = median(all.SanitizedMarkdownParts);
  console.log(`  SanitizedMarkdownParts / react-markdown per part: ${(after / before).toFixed(2)} at the median; above the floor ${(after - floor).toFixed(3)} vs ${(before - floor).toFixed(3)} ms`);
} finally {
  await vite.close();
}
