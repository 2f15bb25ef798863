import { afterEach } from 'vitest';

afterEach(async () => {
  delete (globalThis as { __NIVRA_HOST__?: unknown }).__NIVRA_HOST__;
  if (typeof document === 'undefined') return;
  const { cleanup } = await import('@testing-library/react');
  cleanup();
  document.documentElement.removeAttribute('data-desktop-platform');
});
