import { afterEach } from 'vitest';

if (typeof document !== 'undefined') {
  // findBy/waitFor give up after 1 s by default; a loaded two-core machine needs longer for a
  // lazily loaded page to render. Passing tests do not wait any longer for it.
  const { configure } = await import('@testing-library/react');
  configure({ asyncUtilTimeout: 5_000 });
}

afterEach(async () => {
  delete (globalThis as { __NIVRA_HOST__?: unknown }).__NIVRA_HOST__;
  if (typeof document === 'undefined') return;
  const { cleanup } = await import('@testing-library/react');
  cleanup();
  document.documentElement.removeAttribute('data-desktop-platform');
});
