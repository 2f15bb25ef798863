import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../test/fakeHost';
import { DesktopTitleBar } from './DesktopTitleBar';

const root = document.documentElement;

/** Animation frames that run only when the test says so. */
function installFrames() {
  const pending = new Map<number, FrameRequestCallback>();
  let next = 1;
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
    pending.set(next, callback);
    return next++;
  });
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => {
    pending.delete(id);
  });
  return {
    pending: () => pending.size,
    run() {
      const callbacks = [...pending.values()];
      pending.clear();
      act(() => {
        for (const callback of callbacks) callback(0);
      });
    },
  };
}

interface WindowState {
  maximized: boolean | Error;
  focused: boolean | Error;
  fullscreen: boolean | Error;
}

/** A host whose main window answers from `state`; toggling maximize flips it. */
function installWindowHost(initial: Partial<WindowState> = {}) {
  const state: WindowState = { maximized: false, focused: true, fullscreen: false, ...initial };
  const answer = (value: boolean | Error) => (value instanceof Error ? Promise.reject(value) : Promise.resolve(value));
  const host = installFakeHost({
    facility: async (name, operation) => {
      if (name !== 'window') throw new Error(`unknown facility operation ${name}.${operation}`);
      switch (operation) {
        case 'is-maximized':
          return answer(state.maximized);
        case 'is-focused':
          return answer(state.focused);
        case 'is-fullscreen':
          return answer(state.fullscreen);
        case 'toggle-maximize':
          state.maximized = !(state.maximized === true);
          return null;
        case 'minimize':
        case 'close':
          return null;
        default:
          throw new Error(`unknown facility operation window.${operation}`);
      }
    },
  });
  const commands = () => host.invoke.mock.calls.map(([command, args]) => (args === undefined ? [command] : [command, args]));
  const windowOperations = () => host.facility.mock.calls.map(([, operation]) => operation);
  return { host, state, commands, windowOperations };
}

/** Lets the bar's asynchronous set-up finish. */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

function placeMaximizeButton(box: { left: number; top: number; right: number; bottom: number }) {
  vi.spyOn(screen.getByRole('button', { name: /最大化窗口|还原窗口/ }), 'getBoundingClientRect').mockReturnValue({
    ...box,
    x: box.left,
    y: box.top,
    width: box.right - box.left,
    height: box.bottom - box.top,
    toJSON: () => box,
  } as DOMRect);
}

// by label, not role: a hidden bar has no accessible name to match
const bar = () => {
  const element = document.querySelector<HTMLElement>('[role="toolbar"][aria-label="窗口控制栏"]');
  if (!element) throw new Error('the title bar is not rendered');
  return element;
};
const SET = 'windows_titlebar_set_snap_rect';
const CLEAR = 'windows_titlebar_clear_snap_rect';

let frames: ReturnType<typeof installFrames>;

beforeEach(() => {
  frames = installFrames();
  vi.spyOn(window, 'devicePixelRatio', 'get').mockReturnValue(1.5);
});

afterEach(() => {
  root.removeAttribute('data-desktop-fullscreen');
});

describe('DesktopTitleBar outside Windows and Linux', () => {
  it('renders nothing outside the desktop host', () => {
    const { container } = render(<DesktopTitleBar scope="shell" />);
    expect(container.innerHTML).toBe('');
  });

  it.each([
    ['login', 1, ['desktop-drag__full']],
    ['browser', 1, ['desktop-drag__full']],
    ['shell', 2, ['desktop-drag__sidebar', 'desktop-drag__strip']],
  ] as const)('on macOS renders only drag regions (%s)', (scope, count, classes) => {
    root.setAttribute('data-desktop-platform', 'macos');
    const { container } = render(<DesktopTitleBar scope={scope} />);
    const regions = [...container.querySelectorAll('[data-nivra-drag-region]')];
    expect(regions).toHaveLength(count);
    expect(regions.map((region) => region.className)).toEqual(classes);
    expect(container.querySelectorAll('button')).toHaveLength(0);
  });
});

describe.each(['windows', 'linux'])('DesktopTitleBar on %s', (platform) => {
  beforeEach(() => root.setAttribute('data-desktop-platform', platform));

  it('shows the window state read from the host', async () => {
    installWindowHost({ maximized: true, focused: false });
    render(<DesktopTitleBar scope="login" />);
    await settle();
    expect(screen.getByRole('button', { name: '还原窗口' })).toHaveProperty('title', '还原');
    expect(bar().classList.contains('is-inactive')).toBe(true);
    expect(bar().hidden).toBe(false);
    expect(bar().querySelector('[data-nivra-drag-region]')).not.toBeNull();
  });

  it('falls back to not maximized, focused and not fullscreen when the states cannot be read', async () => {
    const failure = new Error('window is gone');
    installWindowHost({ maximized: failure, focused: failure, fullscreen: failure });
    render(<DesktopTitleBar scope="shell" />);
    await settle();
    expect(screen.getByRole('button', { name: '最大化窗口' })).toHaveProperty('title', '最大化');
    expect(bar().classList.contains('is-inactive')).toBe(false);
    expect(bar().hidden).toBe(false);
    expect(root.hasAttribute('data-desktop-fullscreen')).toBe(false);
  });

  it('drives the window with its buttons and reads maximized again after toggling', async () => {
    const { windowOperations } = installWindowHost();
    render(<DesktopTitleBar scope="shell" />);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: '最小化窗口' }));
    fireEvent.click(screen.getByRole('button', { name: '最大化窗口' }));
    await settle();
    expect(screen.getByRole('button', { name: '还原窗口' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '关闭窗口' }));
    await settle();
    expect(windowOperations().filter((operation) => !operation.startsWith('is-') || operation === 'is-maximized').slice(-4)).toEqual([
      'minimize',
      'toggle-maximize',
      'is-maximized',
      'close',
    ]);
  });

  it('follows focus, hover and maximize reports of the host', async () => {
    const { host, commands } = installWindowHost();
    render(<DesktopTitleBar scope="shell" />);
    await settle();
    placeMaximizeButton({ left: 100.5, top: 0.5, right: 146.5, bottom: 36.5 });

    act(() => host.emit('nivra://window/focus-changed', false));
    expect(bar().classList.contains('is-inactive')).toBe(true);
    act(() => host.emit('nivra://window/focus-changed', true));
    expect(bar().classList.contains('is-inactive')).toBe(false);

    act(() => host.emit('nivra://windows-titlebar/maximize-hover', true));
    expect(screen.getByRole('button', { name: '最大化窗口' }).classList.contains('is-hovered')).toBe(true);

    host.invoke.mockClear();
    act(() => host.emit('nivra://windows-titlebar/maximized-change', true));
    const restore = screen.getByRole('button', { name: '还原窗口' });
    expect(restore.classList.contains('is-hovered')).toBe(false);
    frames.run();
    expect(commands()).toEqual([[SET, { rect: { x: 150, y: 0, width: 70, height: 55 } }]]);

    act(() => host.emit('nivra://window/maximized-changed', false));
    expect(screen.getByRole('button', { name: '最大化窗口' })).toBeTruthy();
    // payloads that are not a state are ignored
    act(() => host.emit('nivra://windows-titlebar/maximized-change', 'yes'));
    expect(screen.getByRole('button', { name: '最大化窗口' })).toBeTruthy();
  });

  it('sends the snap rectangle at most once per frame, rounded outwards', async () => {
    const { host, commands } = installWindowHost();
    render(<DesktopTitleBar scope="shell" />);
    await settle();
    placeMaximizeButton({ left: 1033.5, top: 0, right: 1079.5, bottom: 36 });
    host.invoke.mockClear();
    fireEvent(window, new Event('resize'));
    fireEvent(window, new Event('resize'));
    act(() => host.emit('nivra://window/scale-factor-changed', 1.5));
    expect(frames.pending()).toBe(1);
    frames.run();
    expect(commands()).toEqual([[SET, { rect: { x: 1550, y: 0, width: 70, height: 54 } }]]);
  });

  it('hides the bar and clears the snap rectangle in fullscreen, and restores both after', async () => {
    const { host, commands } = installWindowHost();
    render(<DesktopTitleBar scope="shell" />);
    await settle();
    placeMaximizeButton({ left: 100, top: 0, right: 146, bottom: 36 });
    frames.run();
    host.invoke.mockClear();

    act(() => host.emit('nivra://window/fullscreen-changed', true));
    expect(bar().hidden).toBe(true);
    expect(root.getAttribute('data-desktop-fullscreen')).toBe('true');
    frames.run();
    expect(commands()).toEqual([[CLEAR]]);

    host.invoke.mockClear();
    act(() => host.emit('nivra://window/fullscreen-changed', false));
    expect(bar().hidden).toBe(false);
    expect(root.hasAttribute('data-desktop-fullscreen')).toBe(false);
    frames.run();
    expect(commands()).toEqual([[SET, { rect: { x: 150, y: 0, width: 69, height: 54 } }]]);
  });

  it('treats an element of the page in fullscreen like a fullscreen window', async () => {
    installWindowHost();
    render(<DesktopTitleBar scope="shell" />);
    await settle();
    let fullscreenElement: Element | null = document.body;
    Object.defineProperty(document, 'fullscreenElement', { configurable: true, get: () => fullscreenElement });
    try {
      fireEvent(document, new Event('fullscreenchange'));
      expect(bar().hidden).toBe(true);
      expect(root.getAttribute('data-desktop-fullscreen')).toBe('true');
      fullscreenElement = null;
      fireEvent(document, new Event('fullscreenchange'));
      expect(bar().hidden).toBe(false);
      expect(root.hasAttribute('data-desktop-fullscreen')).toBe(false);
    } finally {
      delete (document as { fullscreenElement?: unknown }).fullscreenElement;
    }
  });

  it('opens the system menu at the pointer in physical pixels on a right click of the drag region', async () => {
    const { commands, host } = installWindowHost();
    render(<DesktopTitleBar scope="login" />);
    await settle();
    host.invoke.mockClear();
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 210.3, clientY: 17.7 });
    bar().querySelector('[data-nivra-drag-region]')!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(commands()).toEqual([['windows_titlebar_show_system_menu', { position: { x: 315, y: 27 } }]]);
  });

  it('drops every subscription, clears the snap rectangle and the fullscreen flag when removed', async () => {
    const { host, commands } = installWindowHost({ fullscreen: true });
    const { unmount } = render(<DesktopTitleBar scope="shell" />);
    await settle();
    expect(root.getAttribute('data-desktop-fullscreen')).toBe('true');
    const subscriptions = host.listen.mock.results.map((result) => result.value as ReturnType<typeof vi.fn>);
    expect(subscriptions.length).toBeGreaterThanOrEqual(7);
    host.invoke.mockClear();
    unmount();
    expect(subscriptions.every((unlisten) => unlisten.mock.calls.length === 1)).toBe(true);
    expect(commands()).toEqual([[CLEAR]]);
    expect(root.hasAttribute('data-desktop-fullscreen')).toBe(false);
    expect(frames.pending()).toBe(0);
  });

  it('subscribes to nothing when removed before its set-up finished', async () => {
    const { host } = installWindowHost();
    const { unmount } = render(<DesktopTitleBar scope="shell" />);
    unmount();
    await settle();
    expect(host.listen).not.toHaveBeenCalled();
  });
});

describe('DesktopTitleBar when the host interfaces fail to load', () => {
  afterEach(() => {
    vi.doUnmock('./titleBarHost');
    vi.resetModules();
  });

  it('still toggles maximize on demand and offers no snap layout', async () => {
    root.setAttribute('data-desktop-platform', 'windows');
    vi.resetModules();
    vi.doMock('./titleBarHost', async (importOriginal) => ({
      ...(await importOriginal<typeof import('./titleBarHost')>()),
      loadTitleBarHost: () => Promise.reject(new Error('window interface unavailable')),
    }));
    const { DesktopTitleBar: IsolatedTitleBar } = await import('./DesktopTitleBar');
    const { commands, windowOperations } = installWindowHost();
    render(<IsolatedTitleBar scope="shell" />);
    await settle();
    placeMaximizeButton({ left: 100, top: 0, right: 146, bottom: 36 });
    fireEvent(window, new Event('resize'));
    frames.run();

    fireEvent.click(screen.getByRole('button', { name: '最大化窗口' }));
    await settle();
    expect(screen.getByRole('button', { name: '还原窗口' })).toBeTruthy();
    expect(windowOperations()).toEqual(['toggle-maximize', 'is-maximized']);
    expect(commands()).toEqual([]);
  });
});
