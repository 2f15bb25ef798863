import { describe, expect, it, vi } from 'vitest';
import {
  decodeFactoryLiveAddress,
  decodeFactoryLiveSession,
  factoryLiveRefreshDelayMs,
  FactoryLiveClient,
  selectFactoryShowcaseCameras,
  selectPreferredFactoryCamera,
  type FactoryCamera,
} from './factoryLive';
import { ServiceError } from './errors';

const NOW = Date.parse('2026-12-16T12:00:00Z');
const iso = (offsetMs: number) => new Date(NOW + offsetMs).toISOString();

function camera(id: string, cameraNo: number, extra: Record<string, unknown> = {}) {
  return { id, deviceSerial: 'NV1', cameraNo, ...extra };
}

function session(overrides: Record<string, unknown> = {}, sdk: Record<string, unknown> = {}) {
  return {
    schemaVersion: 1,
    provider: 'EZVIZ',
    sdk: { appKey: 'key', accessToken: 'at.token', expiresAt: iso(600_000), refreshAfter: iso(300_000), ...sdk },
    cameras: [camera('cam-1', 1)],
    ...overrides,
  };
}

function failure(run: () => unknown): ServiceError {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(ServiceError);
    return error as ServiceError;
  }
  throw new Error('expected a failure');
}

describe('session decoding', () => {
  it.each([
    ['not an object', [], 'bad_response', '工厂直播会话格式无效'],
    ['another schema', session({ schemaVersion: 2 }), 'unsupported_schema', '工厂直播接口版本不受支持'],
    ['another provider', session({ provider: 'hik' }), 'bad_response', '工厂直播服务商无效'],
    ['sdk not an object', session({ sdk: 'x' }), 'bad_response', 'sdk 无效'],
    ['app key with "$("', session({}, { appKey: 'a$(b' }), 'bad_response', '萤石 AppKey 无效'],
    ['token with a control character', session({}, { accessToken: 'a\u0007b' }), 'bad_response', '萤石 AccessToken 无效'],
    ['token too long', session({}, { accessToken: 'a'.repeat(4097) }), 'bad_response', '萤石 AccessToken 无效'],
    ['expiry exactly 30 s ahead', session({}, { expiresAt: iso(30_000) }), 'token_expired', '工厂直播凭证已过期'],
  ])('refuses %s', (_name, body, code, message) => {
    const error = failure(() => decodeFactoryLiveSession(body, NOW));
    expect([error.code, error.message]).toEqual([code, message]);
  });

  it('accepts an expiry 31 s ahead and caps refreshAfter at expiresAt', () => {
    const decoded = decodeFactoryLiveSession(session({}, { expiresAt: iso(31_000), refreshAfter: iso(90_000) }), NOW);
    expect(decoded.sdk.refreshAfter.getTime()).toBe(NOW + 31_000);
  });

  it('skips broken cameras and later duplicates by case, keeps server order and the first default', () => {
    const decoded = decodeFactoryLiveSession(
      session({
        cameras: [
          camera('Cam-A', 6, { isDefault: 'true' }),
          camera('cam-a', 3),
          camera('zero', 0),
          camera('big', 257),
          camera('half', 1.5),
          camera('bad-serial', 1, { deviceSerial: '$(rm)' }),
          camera('cam-b', 3, { isDefault: true, status: ' OFFLINE ', encryption: 'On', title: '  ' }),
          camera('cam-c', 1, { isDefault: true }),
        ],
      }),
      NOW,
    );
    expect(decoded.cameras.map((c) => c.id)).toEqual(['Cam-A', 'cam-b', 'cam-c']);
    expect(decoded.defaultCameraId).toBe('cam-b');
    const b = decoded.cameras[1]!;
    expect([b.isOnline, b.isEncrypted, b.title, b.deviceName]).toEqual([false, true, '工厂监控 · 通道 3', '尼芙拉工厂']);
    expect(decoded.cameras[0]!.isDefault).toBe(false);
  });
});

describe('address decoding', () => {
  function address(playback: Record<string, unknown>, cameraId = 'cam-1') {
    return {
      schemaVersion: 1,
      provider: 'ezviz',
      camera: { id: cameraId, title: 't', cameraNo: 1, isDefault: false },
      playback: { protocol: 'hls', url: 'https://vod.example/live/a.m3u8', ...playback },
    };
  }

  it.each([
    ['ezopen', 'ezopen://open.example/NV1/1.live', true],
    ['hls', 'ezopen://open.example/NV1/1.live', false],
    ['hls', 'https://vod.example/live/a.m3u8', true],
    ['HLS', 'http://vod.example/live/a.m3u8', false],
    ['rtmp', 'rtmps://live.example/app/stream', true],
    ['flv', 'https://user:pw@vod.example/a.flv', false],
    ['llhls', 'https://vod.example/a.m3u8#frag', false],
  ])('protocol %s with %s accepted: %s', (protocol, url, accepted) => {
    const run = () => decodeFactoryLiveAddress(address({ protocol, url }), ' CAM-1 ', NOW);
    if (accepted) expect(run().playback.url).toBe(new URL(url).href);
    else expect(failure(run).message).toBe('直播播放地址无效');
  });

  it.each([
    [address({}, 'cam-2'), '直播地址与请求的摄像头不一致'],
    [address({ protocol: 'dash' }), '直播播放协议无效'],
    [address({ expiresAt: iso(0) }), '直播播放地址已过期'],
    [{ ...address({}), playback: null }, 'playback 无效'],
    [{ ...address({}), camera: [] }, 'camera 无效'],
  ])('refuses %#', (body, message) => {
    expect(failure(() => decodeFactoryLiveAddress(body, 'cam-1', NOW)).message).toBe(message);
  });

  it('treats an empty expiry as absent', () => {
    expect(decodeFactoryLiveAddress(address({ expiresAt: '' }), 'cam-1', NOW).playback.expiresAt).toBeUndefined();
  });
});

describe('selection helpers', () => {
  const cams = (list: Array<[string, number, boolean?]>) =>
    list.map(([id, cameraNo, online = true]) => ({ id, cameraNo, isOnline: online }) as FactoryCamera);

  it('shows channels 6, 3, 1 as 1, 3, 6 and only channel 2 as nothing', () => {
    expect(selectFactoryShowcaseCameras(cams([['six', 6], ['three', 3], ['one', 1]])).map((c) => c.cameraNo)).toEqual([1, 3, 6]);
    expect(selectFactoryShowcaseCameras(cams([['two', 2]]))).toEqual([]);
  });

  it.each([
    [' CAM-3 ', 'cam-1', 'cam-3'],
    ['gone', 'cam-6', 'cam-6'],
    ['gone', 'gone-too', 'cam-3'],
    [null, undefined, 'cam-3'],
  ])('preferred %s, default %s → %s', (preferred, fallback, expected) => {
    const list = cams([['cam-1', 1, false], ['cam-3', 3], ['cam-6', 6]]);
    expect(selectPreferredFactoryCamera(list, preferred, fallback)?.id).toBe(expected);
  });

  it('falls back to the first camera when none is online, and to none without cameras', () => {
    expect(selectPreferredFactoryCamera(cams([['a', 1, false], ['b', 3, false]]), null, null)?.id).toBe('a');
    expect(selectPreferredFactoryCamera([], 'a', 'b')).toBeUndefined();
  });

  it('renews at refreshAfter, 30 s before expiry at the latest, and never in under 1 s', () => {
    const at = (offset: number) => new Date(NOW + offset);
    expect(factoryLiveRefreshDelayMs(at(100_000), at(600_000), NOW)).toBe(100_000);
    expect(factoryLiveRefreshDelayMs(at(700_000), at(600_000), NOW)).toBe(570_000);
    expect(factoryLiveRefreshDelayMs(at(-5_000), at(600_000), NOW)).toBe(1_000);
  });
});

describe('client', () => {
  const base = { gatewayBaseUrl: 'https://api.example/root', bearerToken: 'token-0123456789abcdef' };

  it('posts the session request with its headers and decodes the answer', async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify(session()), { status: 200 }));
    const client = new FactoryLiveClient({ ...base, fetch, now: () => NOW });
    const result = await client.fetchSession();
    expect(result.cameras).toHaveLength(1);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://api.example/root/app/v1/nivra/factory-live/session');
    expect(init).toMatchObject({ method: 'POST', cache: 'no-store', credentials: 'omit', redirect: 'error', body: '{"schemaVersion":1}' });
    expect(init.headers).toMatchObject({ Authorization: 'Bearer token-0123456789abcdef', 'Cache-Control': 'no-cache' });
  });

  it('maps a gateway failure and invalid JSON', async () => {
    const failing = new FactoryLiveClient({
      ...base,
      fetch: async () => new Response(JSON.stringify({ error: { code: 'x', message: '服务维护中' } }), { status: 503 }),
    });
    await expect(failing.fetchSession()).rejects.toMatchObject({ message: '服务维护中', status: 503 });
    const garbled = new FactoryLiveClient({ ...base, fetch: async () => new Response('<html>', { status: 200 }) });
    await expect(garbled.fetchSession()).rejects.toMatchObject({ message: '工厂直播服务返回了无效 JSON' });
  });

  it('checks the configuration and the address request', async () => {
    expect(() => new FactoryLiveClient({ ...base, bearerToken: 'short', fetch: vi.fn() })).toThrow('工厂直播认证配置无效');
    expect(() => new FactoryLiveClient({ gatewayBaseUrl: 'http://api.example/' })).toThrow('网关地址无效');
    const client = new FactoryLiveClient({ ...base, fetch: vi.fn() });
    await expect(client.fetchAddress({ cameraId: ' ' })).rejects.toThrow('摄像头标识无效');
    await expect(client.fetchAddress({ cameraId: 'a', expireSeconds: 29 })).rejects.toThrow('播放地址有效期必须在 30 到 900 秒之间');
    await expect(client.fetchAddress({ cameraId: 'a', quality: '4k' })).rejects.toThrow('直播清晰度无效');
  });
});
