import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../../services/hostBridge', () => ({ invokeHostCommand: invoke }));

import {
  applicationWindowLabel,
  applicationWindowSize,
  createApplicationWindow,
  waitForApplicationWindowCreated,
  type ApplicationWindow,
} from './applicationWindow';

describe('application window', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    invoke.mockReset();
  });

  it.each([
    [1920, 1040, 1766, 936],
    [1024, 768, 1024, 700],
    [0, Number.NaN, 1024, 700],
  ])('size for %i × %i is %i × %i', (width, height, w, h) => {
    expect(applicationWindowSize(width, height)).toEqual({ width: w, height: h });
  });

  it('labels windows with the time in base 36', () => {
    expect(applicationWindowLabel(1_765_000_000_000)).toBe(`portal-${(1_765_000_000_000).toString(36)}`);
  });

  it('asks the host for the window and reports its creation', async () => {
    invoke.mockResolvedValue(null);
    const window = createApplicationWindow('portal-abc', { url: 'https://www.brand.example/', title: '尼芙拉品牌官网', width: 1200, height: 800 });
    await expect(waitForApplicationWindowCreated(window)).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledWith('open_web_portal_window', {
      label: 'portal-abc',
      url: 'https://www.brand.example/',
      title: '尼芙拉品牌官网',
      width: 1200,
      height: 800,
    });
  });

  it('reports false when the host refuses', async () => {
    invoke.mockRejectedValue(new Error('当前窗口不能打开应用窗口'));
    const window = createApplicationWindow('portal-abc', { url: 'https://x.example/', title: 't', width: 1024, height: 700 });
    await expect(waitForApplicationWindowCreated(window)).resolves.toBe(false);
  });

  it('gives up after the time-out, and on a failed subscription at once', async () => {
    const silent: ApplicationWindow = { label: 'portal-1', once: async () => () => undefined };
    const waiting = waitForApplicationWindowCreated(silent, 5000);
    await vi.advanceTimersByTimeAsync(4999);
    let settled = false;
    void waiting.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(waiting).resolves.toBe(false);

    const broken: ApplicationWindow = { label: 'portal-2', once: () => Promise.reject(new Error('no events')) };
    await expect(waitForApplicationWindowCreated(broken, 5000)).resolves.toBe(false);
  });
});
