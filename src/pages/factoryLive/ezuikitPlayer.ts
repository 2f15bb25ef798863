// The production camera player: the vendor's UIKit kit, its code loaded on first use and its
// decoder files served with the UI.

import { BUILD_PROFILE } from '../../config/buildProfile';
import type { LivePlayer, LivePlayerFactory } from './livePlayer';

/** The kit version shipped (package.json pins the same); the vendor path carries it. */
export const EZUIKIT_VERSION = '9.0.12';
export const EZUIKIT_STATIC_PATH = `/vendor/ezuikit-js/${EZUIKIT_VERSION}/ezuikit_static`;

const OPEN_PLATFORM_ORIGIN = new URL(BUILD_PROFILE.origins.ezvizOpenApi ?? 'https://open.ys7.com').origin;

/** "ezopen://{open-platform host}/{serial}/{channel}.live". */
export function ezopenLiveUrl(deviceSerial: string, cameraNo: number): string {
  return `ezopen://${new URL(OPEN_PLATFORM_ORIGIN).host}/${encodeURIComponent(deviceSerial)}/${cameraNo}.live`;
}

export const createEzuikitPlayer: LivePlayerFactory = async (options) => {
  const { EZUIKitPlayer } = await import('ezuikit-js');
  // Absolute, since the kit's decoder workers start from blob: URLs that resolve nothing relative.
  const staticPath = new URL(EZUIKIT_STATIC_PATH, window.location.href).href;
  const player = new EZUIKitPlayer({
    id: options.containerId,
    accessToken: options.accessToken,
    url: ezopenLiveUrl(options.deviceSerial, options.cameraNo),
    width: options.width,
    height: options.height,
    template: 'simple',
    staticPath,
    decoderType: 'v1',
    muted: options.muted,
    audio: !options.muted,
    language: 'zh',
    env: { domain: OPEN_PLATFORM_ORIGIN },
    handleFirstFrameDisplay: () => options.onFirstFrame(),
    handleError: (error) => options.onError(error),
  });
  const live: LivePlayer = {
    resize: (width, height) => player.resize(width, height),
    openSound: () => player.openSound(),
    closeSound: () => player.closeSound(),
    play: () => player.play(),
    destroy: () => player.destroy(),
  };
  return live;
};
