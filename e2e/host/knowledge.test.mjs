// The knowledge page in the real host against the demo backend: an answer grows on screen while
// it streams, lists its sources, and a source opens the document route at the cited page; the
// follow-up continues the conversation; an answer cut by the backend shows the error with
// "重新提问"; a table, a trusted image and no untrusted one. Screenshots in both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, screenshot, artifactsDir, sleep } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { signIn, waitInPage } from '../lib/signin.mjs';

const shot = (name) => {
  mkdirSync(artifactsDir, { recursive: true });
  screenshot(join(artifactsDir, `knowledge-${name}.png`));
};

async function setFault(name, value) {
  const response = await fetch('http://127.0.0.1:4090/admin/faults', {
    method: 'PUT',
    headers: { Authorization: 'Bearer e2e-admin-token', 'Content-Type': 'application/json' },
    body: JSON.stringify({ [name]: value }),
  });
  assert.equal(response.status, 200);
}

// Types a question into the page's input and sends it; a watcher in the page then follows the
// latest answer until it stops streaming, noting each change of its text. Steps run one at a
// time, so the watcher runs on its own and \`answerResult\` collects it.
const send = (question) => `
  const box = document.querySelector('textarea[aria-label="提问内容"]');
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, ${JSON.stringify(question)});
  box.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((r) => setTimeout(r, 50));
  const before = document.querySelectorAll('article[aria-label="NIVRA AI 的回答"]').length;
  document.querySelector('button[aria-label="发送问题"]').click();
  ${waitInPage('document.querySelectorAll(\'article[aria-label="NIVRA AI 的回答"]\').length > before')}
  const answer = [...document.querySelectorAll('article[aria-label="NIVRA AI 的回答"]')].at(-1);
  window.__answerWatch = (async () => {
  const lengths = [];
  const started = performance.now();
  while (answer.getAttribute('aria-busy') === 'true' && performance.now() - started < 60000) {
    const text = answer.querySelector('.markdown-body')?.textContent ?? '';
    if (lengths.at(-1) !== text.length) lengths.push(text.length);
    await new Promise((r) => setTimeout(r, 20));
  }
  await new Promise((r) => setTimeout(r, 300));
  return {
    lengths,
    streaming: answer.getAttribute('aria-busy') === 'true',
    text: answer.querySelector('.markdown-body')?.textContent ?? '',
    sources: [...answer.querySelectorAll('.knowledge-source')].map((b) => b.textContent),
    error: answer.querySelector('[role=alert]')?.textContent ?? null,
    retry: !!answer.querySelector('[role=alert] button'),
    images: [...answer.querySelectorAll('img')].map((img) => ({ src: img.getAttribute('src'), loaded: img.complete && img.naturalWidth > 0 })),
    tables: answer.querySelectorAll('.markdown-table table').length,
    violations: window.__cspViolations ?? [],
  };
  })();
  return true;`;
const answerResult = 'return await window.__answerWatch;';
async function ask(host, question, what) {
  await host.step(send(question), `sending: ${what}`);
  return host.step(answerResult, what, 90000);
}

let server;
before(async () => {
  server = await startDemoServer();
});
after(async () => server?.stop());

test('knowledge answers stream, cite documents, continue the conversation and recover from a cut', async () => {
  const host = startHost({ steps: true });
  try {
    const session = await signIn(host, server, '13800000001');
    assert.equal(session.signedIn, true, JSON.stringify(session));
    await host.step(`
      window.__cspViolations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));
      localStorage.setItem('nivra.desktop.theme', 'light');
      document.documentElement.setAttribute('data-theme', 'light');
      location.hash = '#/knowledge';
      ${waitInPage("document.querySelector('textarea[aria-label=\"提问内容\"]')")}
      return true;`, 'the knowledge page');
    await sleep(600);
    shot('light-welcome');

    // The answer grows on screen before the stream ends; a screenshot is taken mid-stream.
    await host.step(send('用表格和配图介绍板材的环保等级'), 'sending the first question');
    await host.step(`${waitInPage("(document.querySelector('article[aria-label=\"NIVRA AI 的回答\"] .markdown-body')?.textContent.length ?? 0) > 20", 30000)} return true;`, 'text on screen');
    shot('light-streaming');
    const answer = await host.step(answerResult, 'the first answer', 90000);
    assert.equal(answer.streaming, false);
    assert.ok(answer.lengths.length >= 5, `the text grew in ${answer.lengths.length} steps: ${answer.lengths}`);
    assert.ok(answer.sources.length > 0, 'no sources listed');
    for (const source of answer.sources) assert.match(source, /^\d+.+第 \d+ 页$/);
    assert.equal(answer.tables, 1, 'the answer table is missing');
    assert.equal(answer.images.length, 1, `only the trusted image may show: ${JSON.stringify(answer.images)}`);
    assert.match(answer.images[0].src, /^https:\/\/127\.0\.0\.1:4097\/.+\/pages\/.+\.jpg$/);
    assert.ok(!answer.images.some((image) => image.src.includes('example.net')));
    assert.deepEqual(answer.violations, [], 'the Markdown stack ran into the content security policy');
    await host.step(`document.querySelector('.knowledge-log').scrollTop = 1e9; return true;`);
    await sleep(600);
    const loaded = await host.step(`return [...document.querySelectorAll('.markdown-body img')].map((img) => img.complete && img.naturalWidth > 0);`);
    assert.deepEqual(loaded, [true], 'the trusted page image did not load');
    shot('light-answer');

    await host.step(`document.querySelector('[aria-label="切换外观"]').click(); await new Promise((r) => setTimeout(r, 500));
      return document.documentElement.getAttribute('data-theme');`, 'the dark theme');
    shot('dark-answer');

    // The follow-up continues the conversation the first answer started.
    const followUp = await ask(host, '那安装验收呢？', 'the follow-up');
    assert.equal(followUp.error, null);
    const log = [...server.output.matchAll(/\[knowledge\] \S+ conversation (\S+) (new|continued) history (\d+) stream/g)];
    assert.equal(log.length, 2, server.output);
    assert.deepEqual([log[0][2], log[1][2]], ['new', 'continued']);
    assert.equal(log[1][1], log[0][1], 'the follow-up did not carry the conversation id');
    assert.equal(log[1][3], '2');

    // A stream cut in the middle keeps its text and offers "重新提问".
    await setFault('knowledgeStreamCut', true);
    const cut = await ask(host, '门店陈列有哪些标准？', 'the cut answer');
    await setFault('knowledgeStreamCut', false);
    assert.ok(cut.text.length > 0, 'the partial text was lost');
    assert.ok(cut.error && cut.error.includes('重新提问'), `error shown: ${cut.error}`);
    await host.step(`document.querySelector('.knowledge-log').scrollTop = 1e9; return true;`);
    await sleep(400);
    shot('dark-cut');
    const retried = await host.step(`
      const answers = () => document.querySelectorAll('article[aria-label="NIVRA AI 的回答"]');
      const count = answers().length;
      [...answers()].at(-1).querySelector('[role=alert] button').click();
      ${waitInPage('answers().length > count && [...answers()].at(-1).getAttribute("aria-busy") !== "true"', 60000)}
      const last = [...answers()].at(-1);
      return { error: last.querySelector('[role=alert]')?.textContent ?? null, sources: last.querySelectorAll('.knowledge-source').length };`,
    'asking again', 90000);
    assert.deepEqual(retried.error, null);
    assert.ok(retried.sources > 0);

    // A source opens the document route at the cited page.
    const opened = await host.step(`
      const source = document.querySelector('.knowledge-source');
      const expected = source.querySelector('.knowledge-source__page')?.textContent.match(/\\d+/)?.[0];
      const title = source.textContent;
      source.click();
      // The wide window shows two-page spreads; in single pages the position counts pages.
      ${waitInPage("document.querySelector('.bundle-reader__modes button')", 30000)}
      const single = [...document.querySelectorAll('.bundle-reader__modes button')].find((b) => b.textContent.includes('单页'));
      if (single.getAttribute('aria-pressed') !== 'true') single.click();
      ${waitInPage("Number(document.querySelector('.bundle-reader__position')?.textContent.split(' / ')[0]) === Number(expected)", 10000, { optional: true })}
      await new Promise((r) => setTimeout(r, 600));
      return { hash: location.hash, expected, title, reader: document.querySelector('.document-reader__title')?.textContent,
               position: document.querySelector('.bundle-reader__position')?.textContent ?? null,
               page: document.querySelector('.shell-page')?.innerText.slice(0, 300) };`, 'opening a source', 40000);
    shot('dark-reader');
    assert.match(opened.hash, new RegExp(`^#/documents/[^?]+\\?page=${opened.expected}$`), JSON.stringify(opened));
    assert.equal(Number(opened.position?.split(' / ')[0]), Number(opened.expected), `the reader is not at the cited page: ${JSON.stringify(opened)}`);
    assert.ok(opened.reader && opened.title.includes(opened.reader), `the reader shows another document: ${JSON.stringify(opened)}`);
  } finally {
    await host.stop();
  }
});
