import { StrictMode } from 'react';
import { render } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { createStartupCompletionHandler } from './StartupReadiness';

describe('createStartupCompletionHandler', () => {
  it('invokes complete_startup once, without arguments, however often it is called', () => {
    const invoke = vi.fn(async () => null);
    const complete = createStartupCompletionHandler(invoke);
    complete(true);
    complete(true);
    complete();
    expect(invoke.mock.calls).toEqual([['complete_startup']]);
  });

  it('does nothing outside the host and still fires once the page is inside it', () => {
    const invoke = vi.fn(async () => null);
    const complete = createStartupCompletionHandler(invoke);
    complete(false);
    complete();
    expect(invoke).not.toHaveBeenCalled();
    installFakeHost();
    complete();
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['rejects', () => Promise.reject(new Error('main window is unavailable'))],
    [
      'throws',
      () => {
        throw new Error('bridge gone');
      },
    ],
  ])('swallows an invoke that %s, and does not retry', async (_case, failing) => {
    const invoke = vi.fn(failing);
    const complete = createStartupCompletionHandler(invoke);
    expect(() => complete(true)).not.toThrow();
    await Promise.resolve();
    complete(true);
    expect(invoke).toHaveBeenCalledTimes(1);
  });
});

describe('StartupReadiness', () => {
  beforeEach(() => {
    // The component holds one handler per page load: every test gets a fresh module.
    vi.resetModules();
  });

  it('reports once to the host under strict-mode double effects and remounts', async () => {
    const host = installFakeHost();
    const { StartupReadiness } = await import('./StartupReadiness');
    const first = render(
      <StrictMode>
        <StartupReadiness />
      </StrictMode>,
    );
    expect(first.container.innerHTML).toBe('');
    first.unmount();
    render(
      <StrictMode>
        <StartupReadiness />
      </StrictMode>,
    );
    expect(host.invoke.mock.calls).toEqual([['complete_startup']]);
  });

  it('calls nothing outside the host', async () => {
    const invokeHostCommand = vi.fn(async () => null);
    vi.doMock('../services/hostBridge', () => ({ isHostRuntime: () => false, invokeHostCommand }));
    try {
      const { StartupReadiness } = await import('./StartupReadiness');
      render(
        <StrictMode>
          <StartupReadiness />
        </StrictMode>,
      );
      expect(invokeHostCommand).not.toHaveBeenCalled();
    } finally {
      vi.doUnmock('../services/hostBridge');
    }
  });
});
