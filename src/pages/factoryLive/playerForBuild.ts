// Which camera player this build uses: the vendor's kit in production, the HLS stand-in for the
// demo backend everywhere else. Each is its own code unit, loaded only when a camera plays.

import { BUILD_PROFILE } from '../../config/buildProfile';
import type { FactoryLiveClient } from '../../services/factoryLive';
import type { LivePlayerFactory } from './livePlayer';

export const USES_VENDOR_PLAYER_KIT = BUILD_PROFILE.name === 'production';

export function playerForBuild(client: FactoryLiveClient): LivePlayerFactory {
  if (USES_VENDOR_PLAYER_KIT) {
    return async (options) => (await import('./ezuikitPlayer')).createEzuikitPlayer(options);
  }
  return async (options) => (await import('./hlsLivePlayer')).createHlsLivePlayerFactory(client)(options);
}
