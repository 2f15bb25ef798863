// Large values between the host and the page, in the real host: store text carried beside the
// bridge's JSON (every UTF-8 length class, the size limit, text without a UTF-8 form refused,
// parsed reads, concurrent use of one key, kept across a restart), and downloaded JSON bytes
// parsed in the web process and stored as they are.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../lib/host.mjs';
const LIMIT = 64 * 1024 * 1024;
// Exactly LIMIT bytes of UTF-8: three-byte characters, then ASCII for the rest.
const WIDE = Math.floor(LIMIT / 3);
const PAD = LIMIT - 3 * WIDE;

// The test build's page hooks appear once the UI has started.
const hooksReady = `
for (let waited = 0; !window.__nivraE2E && waited < 20000; waited += 50) await new Promise((r) => setTimeout(r, 50));
`;

// Parsed reads (`getJson`): texts that are JSON come back as JSON.parse reads them (keys in
// order, a "__proto__" key as an own member, duplicate keys, -0, escapes, every UTF-8 length
// class and an astral text longer than one piece of the host's conversion); texts that are not
// JSON read as null, also where a changed form could pass (a character escaped by a backslash,
// a NUL after a whole value).
const jsonTexts = [
  '{"名称":"é","n":[1,-0,1e400,0.5],"e":"\\u00e9\\"\\\\","__proto__":{"x":1},"d":1,"d":2}',
  JSON.stringify('a\u00e9\u4e2d\u{1f600} \uffff \u{10ffff} "\\\n\u0000 \ud800'),
  JSON.stringify({ pairs: 'a' + '\u{1f600}\u4e2d'.repeat(300000) }),
  ' [true,false,null] ',
  '5',
];
const notJsonTexts = ['', '{"a":1} x', '"\\é"', '{"a":1}\u0000', '\ufeff{}', "{'a':1}"];
const notUtf8Refusals = Array(6).fill('无法写入存储：内容不是有效的 UTF-8 文本');

// Runs in the page: the host store through the page's own cache adapter, and the raw bridge for
// what the adapter never sends.
const storeStep = `${hooksReady}
const hooks = window.__nivraE2E;
const { cache } = await hooks.createRuntimeAdapter();
const host = window.__NIVRA_HOST__;
const texts = { empty: '', one: 'a', classes: 'a\\u00e9\\u4e2d\\u{1f600} \\uffff \\u{10ffff} "\\\\\\n\\u0000' };
// Longer than the slices the extension converts at a time, with pairs across their boundaries.
texts.pairs = 'a' + '\\u{1f600}'.repeat(1200000);
const result = { roundTrips: {}, transport: host.storeText, hidden: typeof window.__nivraStoreTextRead__ };
for (const [name, text] of Object.entries(texts)) {
  await cache.set('e2e:' + name, text);
  result.roundTrips[name] = (await cache.get('e2e:' + name)) === text;
}
const path = 'nivra-desktop-cache.json';
const refusal = async (text) => {
  try {
    await host.facility('store', 'set-text', { path, key: 'nivra.desktop:e2e:bad' }, text);
    return 'stored';
  } catch (error) {
    return error.message;
  }
};
result.atLimit = await refusal('中'.repeat(${WIDE}) + 'a'.repeat(${PAD}));
result.atLimitBack = (await cache.get('e2e:bad'))?.length ?? null;
result.overLimit = await refusal('中'.repeat(${WIDE}) + 'a'.repeat(${PAD} + 1));
// Text without a UTF-8 form, past the page's own check: refused by the host, never stored changed.
result.invalid = await refusal('x\\ud800');
result.afterRefusals = (await cache.get('e2e:bad'))?.length ?? null;
await cache.remove('e2e:bad');
try {
  await cache.set('e2e:lone', 'x\\ud800');
  result.lone = 'stored';
} catch (error) {
  result.lone = error.message;
}
// Reads that find no text: a value that is not text, a store that is not loaded.
await host.facility('store', 'set', { path, key: 'nivra.desktop:e2e:number', value: 5 });
result.notText = await cache.get('e2e:number');
try {
  result.notLoaded = await host.facility('store', 'get-text', { path: 'nivra-e2e-not-loaded.json', key: 'x' });
} catch (error) {
  result.notLoaded = error.message;
}
const jsonTexts = ${JSON.stringify(jsonTexts)};
const notJsonTexts = ${JSON.stringify(notJsonTexts)};
result.parsed = [];
for (const [i, text] of jsonTexts.entries()) {
  await cache.set('e2e:json', text);
  const read = await cache.getJson('e2e:json');
  const expected = JSON.parse(text);
  const value = read?.value;
  result.parsed.push(read !== null && JSON.stringify(value) === JSON.stringify(expected)
    && (i !== 0 || (Object.getPrototypeOf(value) === Object.prototype && Object.hasOwn(value, '__proto__')
      && Object.is(value.n[1], -0) && value.d === 2 && Object.keys(value).join() === Object.keys(expected).join())));
}
result.notParsed = [];
for (const text of notJsonTexts) {
  await cache.set('e2e:json', text);
  result.notParsed.push(await cache.getJson('e2e:json'));
}
await cache.remove('e2e:json');
result.parsedMissing = [await cache.getJson('e2e:json'), await cache.getJson('e2e:number')];
// Concurrent writes and reads of one key: every read sees one whole written value, and the
// last write wins because the host keeps the page's order.
const values = Array.from({ length: 12 }, (_, i) => String(i).repeat(200000 + i));
const reads = [];
await Promise.all(values.map((value, i) => {
  const write = cache.set('e2e:shared', value);
  reads.push(cache.get('e2e:shared'));
  return write;
}));
const seen = await Promise.all(reads);
result.concurrentWhole = seen.every((text) => text === null || values.includes(text));
result.concurrentLast = (await cache.get('e2e:shared')) === values[values.length - 1];
return result;
`;

test('store text crosses the bridge as bytes, within its limit, and survives a restart', async () => {
  const home = mkdtempSync(join(tmpdir(), 'nivra-large-values-'));
  try {
    let host = startHost({ steps: true, home });
    let r;
    try {
      r = await host.step(storeStep, 'the store round trips', 180000);
    } finally {
      await host.stop();
    }
    assert.equal(r.transport, 'shared-memory', 'stored texts reach the page through the extension');
    assert.equal(r.hidden, 'undefined', 'only the bridge holds the extension call');
    assert.deepEqual(r.roundTrips, { empty: true, one: true, classes: true, pairs: true });
    assert.equal(r.notText, null);
    assert.equal(r.notLoaded, 'the store nivra-e2e-not-loaded.json is not loaded');
    assert.equal(r.atLimit, 'stored', 'a value of exactly the limit is kept');
    assert.equal(r.atLimitBack, WIDE + PAD);
    assert.equal(r.overLimit, '无法写入存储：内容超过 64 MiB 的大小限制');
    assert.equal(r.invalid, '无法写入存储：内容不是有效的 UTF-8 文本');
    assert.equal(r.afterRefusals, WIDE + PAD, 'a refused write leaves the stored value as it was');
    assert.equal(r.lone, '无法写入本地缓存');
    assert.deepEqual(r.parsed, jsonTexts.map(() => true), 'JSON texts read parsed as JSON.parse reads them');
    assert.deepEqual(r.notParsed, notJsonTexts.map(() => null), 'texts that are not JSON read parsed as null');
    assert.deepEqual(r.parsedMissing, [null, null], 'a missing key and a value that is not text');
    assert.equal(r.concurrentWhole, true);
    assert.equal(r.concurrentLast, true);

    host = startHost({ steps: true, home });
    try {
      const again = await host.step(`${hooksReady}
        const { cache } = await window.__nivraE2E.createRuntimeAdapter();
        return [await cache.get('e2e:empty'), await cache.get('e2e:one'), await cache.get('e2e:classes'), await cache.get('e2e:bad')];
      `, 'reading after a restart');
      assert.deepEqual(again, ['', 'a', 'a\u00e9\u4e2d\u{1f600} \uffff \u{10ffff} "\\\n\u0000', null]);
    } finally {
      await host.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

// Runs in the page: JSON bytes parsed by the web process extension (as JSON.parse reads their
// text; bytes that are not strict UTF-8 JSON refused) and UTF-8 bytes written to the host store
// as they are (checked there as text is).
const bytesStep = `${hooksReady}
const { cache } = await window.__nivraE2E.createRuntimeAdapter();
const host = window.__NIVRA_HOST__;
const encode = (text) => new TextEncoder().encode(text);
const parse = (bytes) => host.parseJsonBytes(bytes).then((value) => ({ value }), (error) => ({ error: error.message }));
const result = { offered: typeof host.parseJsonBytes, hidden: typeof window.__nivraJsonBytesParse__, parsed: [], refused: [] };
const jsonTexts = ${JSON.stringify(jsonTexts)};
for (const [i, text] of jsonTexts.entries()) {
  const { value } = await parse(encode(text));
  const expected = JSON.parse(text);
  result.parsed.push(value !== undefined && JSON.stringify(value) === JSON.stringify(expected)
    && (i !== 0 || (Object.getPrototypeOf(value) === Object.prototype && Object.hasOwn(value, '__proto__')
      && Object.is(value.n[1], -0) && value.d === 2 && Object.keys(value).join() === Object.keys(expected).join())));
}
// A view into a larger buffer: its own bytes only.
result.view = (await parse(encode('xx[1,"é"]yy').subarray(2, 10))).value;
const notJson = ${JSON.stringify(notJsonTexts)}.map(encode);
const notUtf8 = [[0x22, 0xc0, 0xa2, 0x22], [0x22, 0xed, 0xa0, 0x80, 0x22], [0x22, 0xf4, 0x90, 0x80, 0x80, 0x22],
  [0x22, 0xe4, 0xb8, 0x22], [0x22, 0x80, 0x22], [0x22, 0xff, 0x22]].map((bytes) => new Uint8Array(bytes));
for (const bytes of [...notJson, ...notUtf8, '[1]', new Uint16Array([0x5b, 0x5d])]) result.refused.push((await parse(bytes)).error ?? 'parsed');
// A module-sized text: about 40 MiB, a tenth of its characters outside ASCII.
const big = JSON.stringify({ items: Array.from({ length: 180000 }, (_, i) => ({ id: i, name: '案例 ' + i + ' é😀', text: 'x'.repeat(190) })) });
const bigBytes = encode(big);
result.bigBytes = bigBytes.length;
result.big = JSON.stringify((await parse(bigBytes)).value) === big;

const write = (key, bytes) => cache.setUtf8(key, bytes).then(() => 'stored', (error) => error.cause?.message ?? error.message);
const classes = 'a\\u00e9\\u4e2d\\u{1f600} \\uffff \\u{10ffff} "\\\\\\n\\u0000';
result.writes = [await write('e2e:bytes', encode(classes)), await write('e2e:empty-bytes', new Uint8Array(0))];
result.readBack = [await cache.get('e2e:bytes'), await cache.get('e2e:empty-bytes')];
result.bigWrite = await write('e2e:big-bytes', bigBytes);
result.bigBack = (await cache.get('e2e:big-bytes')) === big;
result.bigParsedBack = JSON.stringify((await cache.getJson('e2e:big-bytes'))?.value) === big;
await cache.remove('e2e:big-bytes');
const limit = new Uint8Array(${LIMIT}).fill(0x61);
result.atLimit = await write('e2e:bytes-limit', limit);
result.overLimit = await write('e2e:bytes-limit', new Uint8Array(${LIMIT} + 1).fill(0x62));
result.limitBack = (await cache.get('e2e:bytes-limit'))?.length ?? null;
await cache.remove('e2e:bytes-limit');
result.notUtf8 = [];
for (const bytes of notUtf8) result.notUtf8.push(await write('e2e:bytes', bytes));
result.afterRefusals = await cache.get('e2e:bytes');
return result;
`;

test('JSON bytes are parsed in the web process and UTF-8 bytes are stored as they are', async () => {
  const home = mkdtempSync(join(tmpdir(), 'nivra-large-bytes-'));
  try {
    const host = startHost({ steps: true, home });
    let r;
    try {
      r = await host.step(bytesStep, 'the JSON bytes and byte writes', 180000);
    } finally {
      await host.stop();
    }
    assert.equal(r.offered, 'function', 'the extension offers the parse of JSON bytes');
    assert.equal(r.hidden, 'undefined', 'only the bridge holds the extension call');
    assert.deepEqual(r.parsed, jsonTexts.map(() => true), 'JSON bytes parse as JSON.parse reads their text');
    assert.deepEqual(r.view, [1, 'é']);
    const notJson = 'the text is not JSON';
    const notUtf8 = 'the bytes are not a UTF-8 JSON text';
    const notBytes = 'JSON bytes: not a Uint8Array';
    assert.deepEqual(r.refused.map((message) => message.split(':')[0]), [
      notJson, notJson, notUtf8, notUtf8, notJson, notJson, // '', trailing text, "\é", a NUL, a byte order mark, single quotes
      notUtf8, notUtf8, notUtf8, notUtf8, notUtf8, notUtf8, // overlong, surrogate, above U+10FFFF, cut short, stray, 0xFF
      'JSON bytes', 'JSON bytes',
    ]);
    assert.ok(r.refused.at(-1) === notBytes && r.refused.at(-2) === notBytes);
    assert.ok(r.bigBytes > 38 * 1024 * 1024, `the large text has ${r.bigBytes} bytes`);
    assert.equal(r.big, true, 'a 40 MiB text parses whole');
    assert.deepEqual(r.writes, ['stored', 'stored']);
    assert.deepEqual(r.readBack, ['a\u00e9\u4e2d\u{1f600} \uffff \u{10ffff} "\\\n\u0000', '']);
    assert.equal(r.bigWrite, 'stored');
    assert.equal(r.bigBack, true, 'the large bytes read back as their text');
    assert.equal(r.bigParsedBack, true, 'and parsed');
    assert.equal(r.atLimit, 'stored');
    assert.equal(r.overLimit, '无法写入存储：内容超过 64 MiB 的大小限制');
    assert.equal(r.limitBack, LIMIT, 'a refused write leaves the stored value as it was');
    assert.deepEqual(r.notUtf8, notUtf8Refusals);
    assert.equal(r.afterRefusals, 'a\u00e9\u4e2d\u{1f600} \uffff \u{10ffff} "\\\n\u0000');
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
