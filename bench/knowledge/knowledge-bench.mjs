// Knowledge answers in the real host (WebKitGTK): the event-stream parser's throughput over an
// 8 MiB answer stream against the engine's own TextDecoder over the same bytes (goal: at least
// 50 MiB/s and 0.5x the decoder), and the delay from a server writing an event to the page
// showing it, with the body through the HTTP bridge (goal: p95 at most 50 ms).
// A loopback stand-in of the content CDN writes one event every 40 ms with a 600 ms pause after
// every 25th, each stamped with its write time, while the page animates a spinner as the
// knowledge page does while an answer is prepared. Needs a test build (scripts/build.sh test) and the demo certificate; run from the
// repository root under the e2e lock:
//   e2e/lib/display.sh node bench/knowledge/knowledge-bench.mjs [--rounds N] [--events N]
// --rounds: throughput rounds (default 15), each a decoder pass and a decoder-and-parser pass over
// each chunk layout, back to back; the figures are medians over the rounds, printed one by one.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { performance } from 'node:perf_hooks';
import { startHost } from '../../e2e/lib/host.mjs';
import { demoProfile, startHttpsStub } from '../../e2e/lib/cdn-stub.mjs';
import { answerDelta } from './answer-delta.mjs';

const { values: options } = parseArgs({ options: { rounds: { type: 'string', default: '15' }, events: { type: 'string', default: '200' } } });
const rounds = Math.max(1, Number.parseInt(options.rounds, 10) || 15);
const eventCount = Math.max(10, Number.parseInt(options.events, 10) || 200);
const CDN = demoProfile.origins.contentCdn;
const STREAM_URL = `${CDN}/nivra/app-content/bench/answer-stream`;
const now = () => performance.timeOrigin + performance.now();

const PAGE_ANSWER_URL = `${CDN}/nivra/app-content/bench/knowledge-answers`;
/** Write times of the page's answer events, by event number. */
const pageSentAt = {};

// One event every 40 ms, and a pause of 600 ms after every 25th, as an answer that stops to
// think: the event after a pause is the one a parked read has to be woken for. `deltaOf(n)` gives
// the n-th event's delta text.
function pacedAnswer(res, deltaOf, completed) {
  res.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store', 'Access-Control-Allow-Origin': '*' });
  res.socket.setNoDelay(true);
  let sent = 0;
  let timer;
  const next = () => {
    if (sent === eventCount) {
      res.end(`event: completed\ndata: ${JSON.stringify(completed)}\n\n`);
      return;
    }
    sent += 1;
    res.write(`event: delta\ndata: ${JSON.stringify({ delta: deltaOf(sent) })}\n\n`);
    timer = setTimeout(next, sent % 25 === 0 ? 600 : 40);
  };
  timer = setTimeout(next, 40);
  res.on('close', () => clearTimeout(timer));
}

const server = await startHttpsStub(CDN, (req, res) => {
  if (!req.url.startsWith('/nivra/app-content/bench/knowledge-answers')) {
    // The bare stream: each event carries its write time for the probe.
    pacedAnswer(res, (n) => JSON.stringify({ text: `第 ${n} 段回答`, sentAt: now(), afterPause: n > 1 && (n - 1) % 25 === 0 }), { answer: '' });
    return;
  }
  if (req.method === 'OPTIONS') {
    res.writeHead(204, { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Access-Control-Allow-Methods': 'POST' });
    res.end();
    return;
  }
  // The answer the knowledge page asks for (answer-delta.mjs); the write times stay here.
  req.resume();
  req.on('end', () =>
    pacedAnswer(
      res,
      (n) => {
        pageSentAt[n] = now();
        return answerDelta(n);
      },
      { answer: '', citations: [], suggestedQuestions: [] },
    ),
  );
});

const measureBody = readFileSync(join(import.meta.dirname, 'page-measure.js'), 'utf8')
  .replaceAll('PAGE_ANSWER_URL', JSON.stringify(PAGE_ANSWER_URL))
  .replaceAll('STREAM_URL', JSON.stringify(STREAM_URL))
  .replaceAll('ROUNDS', String(rounds));

const host = startHost({ steps: true });
try {
  const r = await host.step(measureBody, 'the page measurement', 10 * 60 * 1000);
  console.log(`Knowledge answers in the real host (WebKitGTK), throughput median of ${rounds} rounds: ${r.userAgent}`);
  console.log(`  stream: ${(r.size / 1024 / 1024).toFixed(1)} MiB`);
  for (const [name, t] of Object.entries(r.throughput)) {
    console.log(`  ${name.padEnd(26)} parser ${t.parseMiBps.toFixed(0)} MiB/s, TextDecoder alone ${t.decoderMiBps.toFixed(0)} MiB/s, ratio ${t.ratio.toFixed(2)} (median of the rounds' ratios; ${t.chunks} chunks, ${t.events} events)`);
    console.log(`    rounds, decoder + parser / decoder alone (ms): ${t.rounds.map((p) => `${p.parseMs.toFixed(0)}/${p.decodeMs.toFixed(0)}`).join(' ')}`);
  }
  for (const [label, l] of [['spinner animating', r.latency], ['nothing animating', r.stillLatency]]) {
    console.log(`  ${label}:`);
    console.log(`    server write -> parsed   median ${l.delivered.medianMs.toFixed(1)} ms, p95 ${l.delivered.p95Ms.toFixed(1)} ms, max ${l.delivered.maxMs.toFixed(1)} ms`);
    console.log(`    server write -> shown    median ${l.medianMs.toFixed(1)} ms, p95 ${l.p95Ms.toFixed(1)} ms, max ${l.maxMs.toFixed(1)} ms over ${l.events} events`);
    console.log(`    after a 600 ms pause     median ${l.afterPause.medianMs.toFixed(1)} ms, max ${l.afterPause.maxMs.toFixed(1)} ms over ${l.afterPause.events} events`);
    console.log(`    gap between frames       median ${l.frames.medianMs.toFixed(1)} ms, p95 ${l.frames.p95Ms.toFixed(1)} ms over ${l.frames.count} frames`);
  }
  if (!r.page) {
    console.log('  the knowledge page itself: not measurable in this build');
  } else {
    // Each stage per event, from the time of the stage before (the server's write first).
    const stage = (from, to) => {
      const delays = Object.keys(pageSentAt).map((k) => to[k] - from[k]).filter((value) => Number.isFinite(value));
      const sorted = [...delays].sort((a, b) => a - b);
      const pick = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
      return `median ${pick(0.5)?.toFixed(1)} ms, p95 ${pick(0.95)?.toFixed(1)} ms, max ${sorted.at(-1)?.toFixed(1)} ms over ${delays.length} of ${Object.keys(pageSentAt).length} events`;
    };
    const read = r.page.read ?? {};
    const inDom = r.page.inDom ?? {};
    console.log('  the knowledge page itself (Markdown answer, mounted on its own):');
    console.log(`    server write -> shown    ${stage(pageSentAt, r.page.shown)} (${r.page.frames} frames); goal p95 ≤ 50 ms`);
    console.log(`      write -> read by the page   ${stage(pageSentAt, read)}`);
    console.log(`      read -> text in the DOM     ${stage(read, inDom)}`);
    console.log(`      in the DOM -> frame starts  ${stage(inDom, r.page.shown)}`);
  }
} finally {
  await host.stop();
  server.close();
}
