// The vendor camera kit (production player) in the real host under its content-security policy:
// its code units load and a player is created through the path production uses. Creating one
// fails as shipped because the web view has no WebRTC (the kit's intercom part builds a peer
// connection up front); past that, with a stand-in, the kit starts with its scripts and workers
// admitted and its inline styles refused (the style nonce turns 'unsafe-inline' off). WebAssembly
// compiles; `new Function` in a blob worker, which the kit's embedded
// local-recording worker relies on (its source is checked to contain it), is refused on purpose.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot, startHost } from '../lib/host.mjs';
import { startDemoServer } from '../lib/demo-server.mjs';
import { waitInPage } from '../lib/signin.mjs';

const assets = join(repoRoot, 'build', process.env.NIVRA_HOST_BUILD ?? 'test', 'ui-dist', 'assets');
const chunk = (prefix) => readdirSync(assets).find((name) => name.startsWith(prefix) && name.endsWith('.js'));

let server;
let host;
before(async () => {
  server = await startDemoServer();
  host = startHost({ steps: true });
});
after(async () => {
  await host?.stop();
  await server?.stop();
});

test('the camera kit under the policy: what loads, what is refused', async () => {
  const playerChunk = chunk('ezuikitPlayer-');
  const kitChunk = chunk('ezuikit-js-');
  assert.ok(playerChunk && kitChunk, 'the UI build carries the player and kit code units');

  // Creates a player through the production path; the kit's own failure is an answer too.
  const create = (attempt) => host.step(`
    const stage = document.createElement('div');
    stage.id = 'csp-check-player-${attempt}';
    stage.style.cssText = 'position:fixed;left:0;top:0;width:640px;height:360px;z-index:9999';
    document.body.appendChild(stage);
    const events = [];
    const module = await import('/assets/${playerChunk}');
    let player = null;
    let failure = null;
    try {
      player = await module.createEzuikitPlayer({
        containerId: stage.id, accessToken: 'at.csp-check', deviceSerial: 'CSPCHECK', cameraNo: 1, cameraId: 'csp-check',
        width: 640, height: 360, muted: true,
        onFirstFrame: () => events.push('first frame'),
        onError: (error) => events.push('error: ' + JSON.stringify(error).slice(0, 120)),
      });
    } catch (error) {
      failure = String(error);
    }
    window.__cspPlayer = player;
    // The kit builds its player in the container (markup, styles, decoder scripts, workers).
    const deadline = Date.now() + (player ? 6000 : 0);
    while (Date.now() < deadline && !stage.querySelector('canvas, video')) await new Promise((r) => setTimeout(r, 100));
    if (player) await new Promise((r) => setTimeout(r, 1500));
    const resources = performance.getEntriesByType('resource').map((r) => r.name)
      .filter((name) => /ezuikit|PlayCtrl|decoder|\\.wasm/i.test(name)).map((name) => name.replace(location.origin, ''));
    return { failure, methods: player ? Object.keys(player).sort() : [], built: stage.querySelectorAll('*').length,
      events, resources: resources.slice(0, 12), violations: window.__violations };`, `creating the kit player (${attempt})`, 60000);

  await host.step(`${waitInPage("document.querySelector('#root *')", 30000)}
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(
      { directive: e.effectiveDirective, blocked: e.blockedURI, sample: (e.sample || '').slice(0, 80) }));
    return true;`, 'watching the policy');
  const plain = await create('as shipped');
  console.log('as shipped:', JSON.stringify(plain));
  // The kit's intercom part builds a peer connection when a player is created; this web view
  // has WebRTC switched off, so that fails before any decoder is loaded.
  assert.match(plain.failure ?? '', /RTCPeerConnection/);
  assert.deepEqual(plain.violations, [], 'the policy refused nothing while the kit code loaded');

  // The rest of the start, past that point: with a stand-in peer connection that can do nothing.
  await host.step(`
    window.RTCPeerConnection = class { addTransceiver() { throw new Error('unsupported'); } close() {} };
    return true;`, 'standing in for WebRTC');
  const started = await create('past the peer connection');
  console.log('past the peer connection:', JSON.stringify(started));
  assert.equal(started.failure, null);
  assert.deepEqual(started.methods, ['closeSound', 'destroy', 'openSound', 'play', 'resize']);
  assert.ok(started.built > 0, 'the kit put its player into the container');
  // The policy refuses the kit's inline style elements and style attributes (a nonce in
  // style-src turns 'unsafe-inline' off); nothing of its scripts, workers or requests.
  const notStyles = started.violations.filter((v) => !/^style-src-(elem|attr)$/.test(v.directive));
  assert.deepEqual(notStyles, [], 'the policy refused none of the kit\'s scripts, workers or requests');
  console.log(`inline style refusals while starting: ${started.violations.length}`);

  const workers = await host.step(`
    const run = (source) => new Promise((resolve) => {
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      const done = (value) => { worker.terminate(); resolve(value); };
      worker.onmessage = (e) => done(e.data);
      worker.onerror = (e) => { e.preventDefault(); done('error: ' + e.message); };
      setTimeout(() => done('no answer'), 5000);
    });
    const evalResult = await run("try { postMessage('ran ' + new Function('return 6 * 7')()); } catch (e) { postMessage('refused: ' + e.name); }");
    // The smallest valid module: magic number and version.
    const wasmResult = await run("WebAssembly.compile(new Uint8Array([0,97,115,109,1,0,0,0])).then(() => postMessage('compiled'), (e) => postMessage('refused: ' + e.name));");
    // The kit's embedded worker (an Emscripten build inside a string of its bundle).
    const kit = await (await fetch('/assets/${kitChunk}')).text();
    // The worker's source is one string literal (its quote depends on the minifier) handed to a Blob.
    const start = kit.indexOf('var Module=typeof Module');
    const quote = start > 0 ? kit[start - 1] : '';
    const end = start < 0 ? -1 : kit.indexOf(quote + '])', start);
    const workerSource = start < 0 || end < 0 ? '' : kit.slice(start, end);
    return { evalResult, wasmResult, kitWorkerFound: start >= 0, kitWorkerUsesNewFunction: workerSource.includes('new Function('),
      violations: window.__violations.map((v) => v.directive) };`, 'running workers', 30000);
  console.log(JSON.stringify(workers, null, 1));
  assert.match(workers.evalResult, /^refused: EvalError|^error:/, 'new Function is refused in a blob worker');
  assert.equal(workers.wasmResult, 'compiled');
  assert.equal(workers.kitWorkerFound, true);
  assert.equal(workers.kitWorkerUsesNewFunction, true);

  await host.step(`await window.__cspPlayer?.destroy(); return true;`, 'destroying the player');
});
