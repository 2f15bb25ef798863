// Runs inside the main window of a test build once its page has loaded (as the body of
// an async function). Checks the page from the inside and returns what it saw.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const deadline = Date.now() + 15000;
while (!document.querySelector('#root [data-app-ready], #root > :not(.startup-placeholder)') && Date.now() < deadline) {
  await sleep(50);
}
const result = {
  platform: document.documentElement.getAttribute('data-desktop-platform'),
  hostPresent: typeof window.__NIVRA_HOST__,
  rootChildren: document.getElementById('root')?.children.length ?? 0,
};

// An inline script without the page's nonce must not run.
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
window.__inlineRan = false;
const inline = document.createElement('script');
inline.textContent = 'window.__inlineRan = true;';
document.head.appendChild(inline);
await sleep(200);
result.inlineScriptRan = window.__inlineRan;
result.violations = violations.slice();

// The bridge works from the top frame: an unknown command is refused by name.
try {
  await window.__NIVRA_HOST__.invoke('no_such_command', {});
  result.unknownCommand = 'resolved';
} catch (error) {
  result.unknownCommand = String(error.message);
}
result.completeStartupAgain = await window.__NIVRA_HOST__.invoke('complete_startup').then(
  (value) => ({ ok: true, value }),
  (error) => ({ ok: false, error: String(error.message) }),
);

// A frame inside the page (an outside site) cannot reach the bridge.
const frameUrl = window.__probeFrameUrl || PROBE_FRAME_URL;
const reply = new Promise((resolve) => {
  window.addEventListener('message', (event) => {
    if (event.data && event.data.probe) resolve(event.data.probe);
  });
  setTimeout(() => resolve({ timeout: true }), 20000);
});
const frame = document.createElement('iframe');
frame.src = frameUrl;
document.body.appendChild(frame);
result.frame = await reply;
return result;
