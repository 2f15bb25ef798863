// The browser preview of a test file: the built UI served over HTTP, the demo backend and headless
// Chromium, started before the file's tests and stopped after them.
import { before, after } from 'node:test';
import { launchChromium } from './chromium.mjs';
import { startDemoServer } from './demo-server.mjs';
import { startPreviewServer } from './preview-server.mjs';

// Returns an object whose `preview`, `server` and `browser` are set once the tests run.
export function usePreviewHarness() {
  const harness = { preview: null, server: null, browser: null };
  before(async () => {
    harness.preview = await startPreviewServer();
    harness.server = await startDemoServer();
    harness.browser = await launchChromium();
  });
  after(async () => {
    await harness.browser?.close();
    await harness.server?.stop();
    await harness.preview?.stop();
  });
  return harness;
}
