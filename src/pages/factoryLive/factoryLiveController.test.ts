import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FactoryLiveClient, FactoryLiveSession } from '../../services/factoryLive';
import { ServiceError } from '../../services/errors';
import {
  FACTORY_LIVE_CONSENT_KEY,
  FACTORY_LIVE_PREFERRED_CAMERA_KEY,
  FactoryLiveController,
  type FactoryLiveStorage,
} from './factoryLiveController';
import type { LivePlayer, LivePlayerOptions } from './livePlayer';

const NOW = Date.parse('2026-12-16T12:00:00Z');

function camera(id: string, cameraNo: number, extra: Partial<FactoryLiveSession['cameras'][number]> = {}) {
  return { id, deviceSerial: `SN-${id}`, cameraNo, title: id, deviceName: 'd', status: 'online', encryption: 'unknown', isOnline: true, isEncrypted: false, isDefault: false, ...extra };
}

function sessionWith(cameras = [camera('cam-1', 1, { isOnline: false }), camera('cam-3', 3), camera('cam-6', 6)], defaultCameraId: string | undefined = 'cam-3'): FactoryLiveSession {
  const session: FactoryLiveSession = {
    schemaVersion: 1,
    provider: 'ezviz',
    sdk: { appKey: 'k', accessToken: 'at.1', expiresAt: new Date(NOW + 600_000), refreshAfter: new Date(NOW + 300_000) },
    cameras,
  };
  if (defaultCameraId) session.defaultCameraId = defaultCameraId;
  return session;
}

interface FakePlayer extends LivePlayer {
  options: LivePlayerOptions;
  destroyed: boolean;
}

function setup({ consent = true, preferred = null as string | null, session = sessionWith(), destroy = (): unknown => undefined } = {}) {
  const stored = new Map<string, string>();
  if (consent) stored.set(FACTORY_LIVE_CONSENT_KEY, 'true');
  if (preferred) stored.set(FACTORY_LIVE_PREFERRED_CAMERA_KEY, preferred);
  const storage: FactoryLiveStorage = { get: (key) => stored.get(key) ?? null, set: (key, value) => void stored.set(key, value) };
  const fetchSession = vi.fn(async () => session);
  const players: FakePlayer[] = [];
  const created: number[] = [];
  const stage = document.createElement('div');
  document.body.append(stage);
  const controller = new FactoryLiveController({
    createClient: () => ({ fetchSession }) as unknown as FactoryLiveClient,
    createPlayer: () => async (options) => {
      created.push(Date.now());
      const player: FakePlayer = {
        options,
        destroyed: false,
        resize: vi.fn(),
        openSound: vi.fn(),
        closeSound: vi.fn(),
        play: vi.fn(),
        destroy: () => {
          player.destroyed = true;
          return destroy();
        },
      };
      players.push(player);
      return player;
    },
    storage,
    stage: () => stage,
    container: (id) => {
      // The page renders the container for each source; here it exists once asked for.
      let element = document.getElementById(id);
      if (!element) {
        element = document.createElement('div');
        element.id = id;
        stage.append(element);
      }
      return element;
    },
    now: () => Date.now(),
  });
  return { controller, fetchSession, players, created, stored };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('factory live controller', () => {
  it('requests nothing before consent, then connects and plays the default camera', async () => {
    const { controller, fetchSession, players, stored } = setup({ consent: false });
    controller.start();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(fetchSession).not.toHaveBeenCalled();
    expect(controller.state.consent).toBe(false);

    controller.acceptConsent();
    await vi.advanceTimersByTimeAsync(0);
    expect(stored.get(FACTORY_LIVE_CONSENT_KEY)).toBe('true');
    expect(fetchSession).toHaveBeenCalledTimes(1);
    expect(players).toHaveLength(1);
    expect(players[0]!.options).toMatchObject({ cameraId: 'cam-3', accessToken: 'at.1', muted: true, containerId: 'nivra-ezuikit-player-1' });
    expect(controller.state).toMatchObject({ loading: true, playing: false });
    players[0]!.options.onFirstFrame();
    expect(controller.state).toMatchObject({ loading: false, playing: true, error: null });
  });

  it.each([
    ['a stored preferred camera', 'CAM-6 ', 'cam-3', 'cam-6'],
    ['the default when the preferred one is gone', 'cam-9', 'cam-3', 'cam-3'],
    ['the first online one without a usable default', 'cam-9', 'cam-9', 'cam-3'],
  ])('plays %s', async (_name, preferred, defaultId, expected) => {
    const { controller, players, stored } = setup({ preferred, session: sessionWith(undefined, defaultId) });
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(players[0]!.options.cameraId).toBe(expected);
    expect(stored.get(FACTORY_LIVE_PREFERRED_CAMERA_KEY)).toBe(expected);
  });

  it('falls back to the first camera when none is online, and reports a session without showcase channels', async () => {
    const offline = setup({ preferred: 'x', session: sessionWith([camera('a', 3, { isOnline: false }), camera('b', 1, { isOnline: false })], undefined) });
    offline.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(offline.players[0]!.options.cameraId).toBe('b');

    const none = setup({ session: sessionWith([camera('two', 2)], undefined) });
    none.controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(none.players).toHaveLength(0);
    expect(none.controller.state).toMatchObject({ error: '暂时没有可展示的工厂直播通道', loading: false, hasSession: false });
  });

  it('lets a tear-down that never settles delay the next player by 3 s at most', async () => {
    const { controller, players, created } = setup({ destroy: () => new Promise(() => {}) });
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    const switchedAt = Date.now();
    controller.selectCamera('cam-6');
    await vi.advanceTimersByTimeAsync(2_999);
    expect(players).toHaveLength(1);
    expect(players[0]!.destroyed).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(players).toHaveLength(2);
    expect(created[1]! - switchedAt).toBe(3_000);
    expect(players[1]!.options.containerId).toBe('nivra-ezuikit-player-2');
  });

  it('shows the decoding time-out when no first frame comes within 25 s, and releases the player', async () => {
    const { controller, players } = setup();
    controller.start();
    await vi.advanceTimersByTimeAsync(24_999);
    expect(controller.state.error).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(controller.state).toMatchObject({ error: '直播画面解码超时，请重新连接或切换通道', loading: false, playing: false });
    expect(players[0]!.destroyed).toBe(true);
    // A late first frame of the failed playback changes nothing.
    players[0]!.options.onFirstFrame();
    expect(controller.state.playing).toBe(false);
  });

  it('ignores every callback of a replaced player', async () => {
    const { controller, players } = setup();
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    controller.selectCamera('cam-6');
    await vi.advanceTimersByTimeAsync(0);
    const [old, current] = players;
    old!.options.onError(new Error('late'));
    old!.options.onFirstFrame();
    expect(controller.state).toMatchObject({ error: null, playing: false, loading: true, selectedCameraId: 'cam-6' });
    current!.options.onError(new Error('now'));
    expect(controller.state.error).toBe('直播画面连接失败，请重新连接或切换通道');
    current!.options.onFirstFrame();
    expect(controller.state.playing).toBe(false);
  });

  it('renews the session before the credentials expire, and shows a failed session with its message', async () => {
    const { controller, fetchSession, players } = setup();
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    fetchSession.mockRejectedValueOnce(new ServiceError('service_unavailable', '工厂直播服务暂时不可用，请稍后重试'));
    await vi.advanceTimersByTimeAsync(300_000);
    expect(fetchSession).toHaveBeenCalledTimes(2);
    expect(controller.state).toMatchObject({ error: '工厂直播服务暂时不可用，请稍后重试', source: null, hasSession: false });
    expect(players[0]!.destroyed).toBe(true);
    await controller.loadSession();
    await vi.advanceTimersByTimeAsync(0);
    expect(players).toHaveLength(2);
  });

  it('toggles sound on the current player and tears everything down on leaving', async () => {
    const { controller, fetchSession, players } = setup();
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    controller.toggleMute();
    expect(players[0]!.openSound).toHaveBeenCalled();
    expect(controller.state.muted).toBe(false);
    controller.dispose();
    expect(players[0]!.destroyed).toBe(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(players[0]!.destroyed).toBe(true);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(fetchSession).toHaveBeenCalledTimes(1);
  });
});
