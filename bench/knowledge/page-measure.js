// Runs in the real host's main window (test build): the knowledge event-stream parser over an
// 8 MiB answer stream, fed through the page's strict streaming decoder in 4 KiB chunks and in
// random chunks of 1 to 8191 bytes (cut anywhere, inside characters too), against the engine's
// TextDecoder alone over the same chunks; then the delay from the server writing an event to the
// page showing its text. STREAM_URL and ROUNDS are filled in by the runner.
while (!window.__nivraE2E) await new Promise((resolve) => setTimeout(resolve, 50));
const { hostAwareFetch, KnowledgeSseParser } = window.__nivraE2E;
const MiB = 1024 * 1024;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

// An answer stream as the service writes it: stages, heartbeats, deltas of 2 to 40 characters
// (Chinese with some Latin and emoji), a completed answer at the end; 8 MiB in all.
function answerStream() {
  const words = ['门墙柜一体化', '板材', 'ENF 级', 'PMMA 饰面', '量尺', '安装验收', '😀', '尼芙拉', '，', '。', 'design '];
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
  const parts = ['event: metadata\ndata: {"requestId":"kqa_bench","status":"processing"}\n\n',
    'event: progress\ndata: {"stage":"generating","message":"正在生成回答"}\n\n'];
  let bytes = 0;
  const encoder = new TextEncoder();
  while (bytes < 8 * MiB - 4096) {
    let delta = '';
    const count = 1 + Math.floor(random() * 6);
    for (let i = 0; i < count; i += 1) delta += words[Math.floor(random() * words.length)];
    const event = random() < 0.02 ? ': keep-alive\n\n' : `event: delta\ndata: ${JSON.stringify({ delta })}\n\n`;
    parts.push(event);
    bytes += encoder.encode(event).byteLength;
  }
  parts.push('event: completed\ndata: {"answer":"","citations":[]}\n\n');
  return encoder.encode(parts.join(''));
}

function chunks(bytes, sizeOf) {
  const out = [];
  for (let offset = 0; offset < bytes.byteLength; ) {
    const size = Math.min(sizeOf(), bytes.byteLength - offset);
    out.push(bytes.subarray(offset, offset + size));
    offset += size;
  }
  return out;
}

function decodeOnly(pieces) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let characters = 0;
  for (const piece of pieces) characters += decoder.decode(piece, { stream: true }).length;
  return characters + decoder.decode().length;
}

function decodeAndParse(pieces) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const parser = new KnowledgeSseParser();
  let events = 0;
  for (const piece of pieces) events += parser.feed(decoder.decode(piece, { stream: true })).length;
  events += parser.feed(decoder.decode()).length;
  return events + parser.finish().length;
}

// Each round times the decoder alone and the decoder with the parser over each layout back to
// back (in alternating order), so a busy moment of the shared machine or a garbage collection of
// the page's heap lands on one pass of one round instead of tilting a whole layout; the ratio is
// taken per round and the rounds are returned one by one. Warm-up passes first let the engine's
// compilers finish with both functions before anything is timed.
const stream = answerStream();
let seed = 11;
const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
const layouts = {
  '4 KiB chunks': chunks(stream, () => 4096),
  'random 1-8191 byte chunks': chunks(stream, () => 1 + Math.floor(random() * 8191)),
};
const timed = (run, pieces) => {
  const started = performance.now();
  run(pieces);
  return performance.now() - started;
};
for (let warm = 0; warm < 3; warm += 1) {
  for (const pieces of Object.values(layouts)) {
    decodeAndParse(pieces);
    decodeOnly(pieces);
  }
}
const passes = Object.fromEntries(Object.keys(layouts).map((name) => [name, []]));
for (let round = 0; round < ROUNDS; round += 1) {
  for (const [name, pieces] of Object.entries(layouts)) {
    let parseMs;
    let decodeMs;
    if (round % 2 === 0) {
      parseMs = timed(decodeAndParse, pieces);
      decodeMs = timed(decodeOnly, pieces);
    } else {
      decodeMs = timed(decodeOnly, pieces);
      parseMs = timed(decodeAndParse, pieces);
    }
    passes[name].push({ parseMs, decodeMs });
  }
}
const throughput = {};
const mibPerSecond = (ms) => stream.byteLength / MiB / (ms / 1000);
for (const [name, pieces] of Object.entries(layouts)) {
  const rounds = passes[name];
  throughput[name] = {
    chunks: pieces.length,
    events: decodeAndParse(pieces),
    parseMiBps: mibPerSecond(median(rounds.map((r) => r.parseMs))),
    decoderMiBps: mibPerSecond(median(rounds.map((r) => r.decodeMs))),
    ratio: median(rounds.map((r) => r.decodeMs / r.parseMs)),
    rounds,
  };
}

// Delay from the server's write to the page: when the event has been parsed (delivered), and
// when the frame that shows its text starts (shown). The server stamps each event with its clock
// (the same machine's). Reading never waits for a frame: as on the knowledge page, a frame shows
// whatever text arrived before it. Measured twice: with a spinner animating while the page reads,
// as the knowledge page's stage indicator does, and without it (only the text changes), so the
// share of the delay that goes into painting the animation's frames shows; the gaps between
// frames are recorded with each.
const summary = (values) => ({ medianMs: median(values), p95Ms: percentile(values, 95), maxMs: Math.max(...values) });
async function measureLatency(animate) {
  const delivered = [];
  const delays = [];
  const pauseDelays = [];
  const frameGaps = [];
  const shown = document.createElement('output');
  document.body.append(shown);
  let spin = null;
  const spinner = document.createElement('div');
  if (animate) {
    spinner.style.cssText = 'position:fixed;top:40px;left:40px;width:24px;height:24px;border:3px solid currentColor;border-right-color:transparent;border-radius:50%';
    document.body.append(spinner);
    spin = spinner.animate([{ transform: 'rotate(0turn)' }, { transform: 'rotate(1turn)' }], { duration: 900, iterations: Infinity });
  }
  const response = await hostAwareFetch(STREAM_URL, { cache: 'no-store' });
  const reader = response.body.getReader();
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const parser = new KnowledgeSseParser();
  const now = () => performance.timeOrigin + performance.now();
  let waiting = [];
  let reading = true;
  let lastFrame = 0;
  const frame = () => {
    const at = now();
    if (lastFrame) frameGaps.push(at - lastFrame);
    lastFrame = at;
    for (const { sentAt, afterPause } of waiting) {
      delays.push(at - sentAt);
      if (afterPause) pauseDelays.push(at - sentAt);
    }
    waiting = [];
    if (reading) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    for (const event of parser.feed(decoder.decode(value, { stream: true }))) {
      if (event.type !== 'delta') continue;
      const stamp = JSON.parse(event.delta);
      delivered.push(now() - stamp.sentAt);
      shown.textContent = stamp.text;
      waiting.push(stamp);
    }
  }
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  reading = false;
  shown.remove();
  spin?.cancel();
  spinner.remove();
  return {
    delivered: summary(delivered),
    events: delays.length,
    ...summary(delays),
    afterPause: { events: pauseDelays.length, medianMs: median(pauseDelays), maxMs: Math.max(...pauseDelays) },
    frames: { count: frameGaps.length, ...summary(frameGaps) },
  };
}
// The knowledge page itself (mounted on its own over the window, the app beneath hidden) asking
// the stand-in answer endpoint: when each event's bytes were read by the page (the body reader's
// read resolved), when its text was in the DOM (a mutation observer on the page) and when the
// frame that shows it started. Each event's text carries its number ("第 12 段"); the runner holds
// the write times.
async function measurePage() {
  if (!window.__nivraE2E.loadKnowledgeView) return null; // a build from before the page was measured
  const { mountKnowledgePage } = await window.__nivraE2E.loadKnowledgeView();
  const root = document.getElementById('root');
  const layer = document.createElement('div');
  layer.style.cssText = 'position:fixed;inset:0;z-index:99;background:var(--bg);color:var(--text)';
  document.body.append(layer);
  root.style.visibility = 'hidden';
  // Only the page reads a body while it is measured; each piece is decoded again here for the
  // numbers it carries.
  const read = {};
  const readDecoder = new TextDecoder();
  const pageRead = ReadableStreamDefaultReader.prototype.read;
  ReadableStreamDefaultReader.prototype.read = function readAndStamp() {
    return pageRead.call(this).then((result) => {
      const at = performance.timeOrigin + performance.now();
      if (!result.done && result.value) for (const match of readDecoder.decode(result.value, { stream: true }).matchAll(/第 (\d+) 段/g)) read[match[1]] ??= at;
      return result;
    });
  };
  const unmount = mountKnowledgePage(layer, PAGE_ANSWER_URL);
  const until = async (check) => {
    for (let i = 0; i < 400 && !check(); i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
    return check();
  };
  const box = await until(() => layer.querySelector('textarea'));
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, '门板有哪些类型？');
  box.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((resolve) => setTimeout(resolve, 50));
  box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  const latestAnswer = () => {
    const answers = layer.querySelectorAll('.knowledge-message.is-assistant');
    return answers[answers.length - 1];
  };
  const highestNumber = (answer) => {
    const text = answer?.querySelector('.knowledge-message__answer')?.textContent ?? '';
    let last = 0;
    for (const match of text.matchAll(/第 (\d+) 段/g)) last = Math.max(last, Number(match[1]));
    return last;
  };
  const inDom = {};
  let highestInDom = 0;
  const observer = new MutationObserver(() => {
    const at = performance.timeOrigin + performance.now();
    const last = highestNumber(latestAnswer());
    for (let k = highestInDom + 1; k <= last; k += 1) inDom[k] = at;
    highestInDom = Math.max(highestInDom, last);
  });
  observer.observe(layer, { childList: true, subtree: true, characterData: true });
  const shown = {};
  let highest = 0;
  let frames = 0;
  let streaming = true;
  const frame = () => {
    const at = performance.timeOrigin + performance.now();
    frames += 1;
    const answer = latestAnswer();
    const last = highestNumber(answer);
    for (let k = highest + 1; k <= last; k += 1) shown[k] = at;
    highest = Math.max(highest, last);
    streaming = !answer || answer.getAttribute('aria-busy') === 'true';
    if (streaming) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const deadline = Date.now() + 120000;
  while (streaming && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
  observer.disconnect();
  ReadableStreamDefaultReader.prototype.read = pageRead;
  unmount();
  layer.remove();
  root.style.visibility = '';
  return { read, inDom, shown, frames };
}

const latency = await measureLatency(true);
const stillLatency = await measureLatency(false);
const page = await measurePage();

return {
  userAgent: navigator.userAgent,
  size: stream.byteLength,
  throughput,
  latency,
  stillLatency,
  page,
};
