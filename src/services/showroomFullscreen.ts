// Presentation fullscreen of the showroom stage. Inside the desktop host the window itself goes
// fullscreen (the stage then covers it through its style sheet); otherwise the web view puts the
// stage element in fullscreen; failing both, the style sheet alone covers the viewport. Failures
// never escape: the presentation class always leaves a way out.

import { hostWindow, isHostRuntime, listenHostWindowEvent } from './hostBridge';

export type ShowroomFullscreenMode = 'native-window' | 'browser-element' | 'in-app';

/** True inside the desktop host (its command bridge is present). */
export function isDesktopHostRuntime(): boolean {
  return isHostRuntime();
}

async function setWindowFullscreen(fullscreen: boolean): Promise<boolean> {
  if (!isDesktopHostRuntime()) return false;
  try {
    await hostWindow.setFullscreen(fullscreen);
    return true;
  } catch {
    return false;
  }
}

/** Switches presentation fullscreen on or off; returns the mode that took effect. */
export async function setShowroomFullscreen(stage: HTMLElement, fullscreen: boolean): Promise<ShowroomFullscreenMode> {
  if (fullscreen) {
    if (await setWindowFullscreen(true)) return 'native-window';
    try {
      if (typeof stage.requestFullscreen === 'function') {
        await stage.requestFullscreen();
        return 'browser-element';
      }
    } catch {
      // falls through to the style sheet
    }
    return 'in-app';
  }
  const windowEnded = await setWindowFullscreen(false);
  if (typeof document !== 'undefined' && document.fullscreenElement) {
    try {
      await document.exitFullscreen();
      return 'browser-element';
    } catch {
      // the window state decides below
    }
  }
  return windowEnded ? 'native-window' : 'in-app';
}

/** Whether the host window is fullscreen; rejects outside the host or when the host cannot say. */
export function isShowroomWindowFullscreen(): Promise<boolean> {
  return hostWindow.isFullscreen();
}

/** Calls `handler` on each resize of the host window; returns the function that ends it. Outside the host nothing arrives. */
export function subscribeShowroomWindowResize(handler: () => void): () => void {
  if (!isDesktopHostRuntime()) return () => {};
  return listenHostWindowEvent('nivra://window/resized', () => handler());
}
