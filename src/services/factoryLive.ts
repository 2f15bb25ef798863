// Factory live: the session with the camera vendor's (EZVIZ) open-platform credentials and the
// factory cameras, optional playback addresses per camera, and the rules for which cameras the
// page shows, which one it plays first and when it renews the session. Nothing is cached: every
// session request asks the server again.

import { BUILD_PROFILE } from '../config/buildProfile';
import { authenticatedAppFetch, NIVRA_APP_API_BASE_URL } from './appAuth';
import { ServiceError } from './errors';
import { createRequestAbortContext, gatewayHttpError, mapNetworkError, readResponseText } from './http';
import { validatedGatewayBaseUrl } from './trustedUrls';
import { booleanValue, numberValue, objectValue, parseIsoDate, parseJson, stringValue, type JsonObject } from './validation';

export const FACTORY_LIVE_SCHEMA_VERSION = 1;
export const FACTORY_LIVE_MAX_RESPONSE_BYTES = 262_144;
export const FACTORY_LIVE_DEFAULT_TIMEOUT_MS = 20_000;
/** Channels shown on the page, in this order. */
export const FACTORY_SHOWCASE_CHANNELS: readonly number[] = Object.freeze([1, 3, 6]);
/** Credentials this close to expiry count as expired, and renewal happens at least this early. */
export const FACTORY_LIVE_EXPIRY_MARGIN_MS = 30_000;
const MINIMUM_REFRESH_DELAY_MS = 1_000;

export type FactoryPlaybackProtocol = 'hls' | 'llhls' | 'flv' | 'rtmp' | 'ezopen';
export type FactoryPlaybackQuality = 'fluent' | 'hd';
const PROTOCOLS: readonly FactoryPlaybackProtocol[] = ['hls', 'llhls', 'flv', 'rtmp', 'ezopen'];
const QUALITIES: readonly FactoryPlaybackQuality[] = ['fluent', 'hd'];

export interface FactoryCamera {
  id: string;
  deviceSerial: string;
  cameraNo: number;
  title: string;
  deviceName: string;
  status: string;
  encryption: string;
  isOnline: boolean;
  isEncrypted: boolean;
  isDefault: boolean;
}

export interface FactoryLiveSdkSession {
  appKey: string;
  accessToken: string;
  expiresAt: Date;
  /** Never later than `expiresAt`. */
  refreshAfter: Date;
}

export interface FactoryLiveSession {
  schemaVersion: 1;
  provider: 'ezviz';
  sdk: FactoryLiveSdkSession;
  /** In server order. */
  cameras: FactoryCamera[];
  defaultCameraId?: string;
  requestId?: string;
}

export interface FactoryLiveAddress {
  schemaVersion: 1;
  provider: 'ezviz';
  camera: { id: string; title: string; cameraNo: number; isDefault: boolean };
  playback: {
    protocol: FactoryPlaybackProtocol;
    /** Normalised URL text. */
    url: string;
    codec?: 'h264' | 'h265';
    expiresAt?: Date;
    providerExpireAt?: string;
  };
  requestId?: string;
}

export interface FactoryLiveAddressRequest {
  cameraId: string;
  protocol?: string;
  quality?: string;
  expireSeconds?: number;
  mute?: boolean;
}

export type FactoryLiveFetch = (input: string, init: RequestInit) => Promise<Response>;

export interface FactoryLiveClientConfiguration {
  gatewayBaseUrl: string;
  allowInsecureLocalhost?: boolean;
  /** A request function of its own; without one, requests carry the signed-in account's token. */
  fetch?: FactoryLiveFetch;
  /** Used only together with a custom `fetch`. */
  bearerToken?: string;
  timeoutMs?: number;
  now?: () => number;
}

const TEXT = {
  unavailable: '工厂直播服务暂时不可用',
  invalidJson: '工厂直播服务返回了无效 JSON',
  noFetch: '当前环境不支持网络请求',
  badBearer: '工厂直播认证配置无效',
  sessionShape: '工厂直播会话格式无效',
  addressShape: '工厂直播地址格式无效',
  schema: '工厂直播接口版本不受支持',
  provider: '工厂直播服务商无效',
  sdk: 'sdk 无效',
  camera: 'camera 无效',
  playback: 'playback 无效',
  sessionExpired: '工厂直播凭证已过期',
  addressExpired: '直播播放地址已过期',
  cameraMismatch: '直播地址与请求的摄像头不一致',
  protocol: '直播播放协议无效',
  playbackUrl: '直播播放地址无效',
  cameraId: '摄像头标识无效',
  quality: '直播清晰度无效',
  expireSeconds: '播放地址有效期必须在 30 到 900 秒之间',
  defaultTitle: '工厂监控 · 通道 ',
  defaultDeviceName: '尼芙拉工厂',
} as const;

const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/;

function badResponse(message: string): ServiceError {
  return new ServiceError('bad_response', message);
}

/** A credential (app key, access token, device serial): trimmed, non-empty, bounded, inert. */
function credentialValue(value: unknown, label: string, maxLength: number): string {
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '' || text.length > maxLength || text.includes('$(') || CONTROL_CHARACTER.test(text)) {
    throw badResponse(`${label} 无效`);
  }
  return text;
}

function validatedBearerToken(value: string): string {
  const text = value.trim();
  if (text.length < 16 || text.length > 4096 || text.includes('$(') || /\s/.test(text) || CONTROL_CHARACTER.test(text)) {
    throw new ServiceError('invalid_configuration', TEXT.badBearer);
  }
  return text;
}

/** Trimmed text cut to `maxLength`, or `fallback` when missing or empty; other types fail. */
function cutText(value: unknown, field: string, maxLength: number, fallback: string): string {
  const text = stringValue(value, field, { optional: true, allowEmpty: true, maxLength: Number.MAX_SAFE_INTEGER }) ?? '';
  const cut = text.slice(0, maxLength);
  return cut === '' ? fallback : cut;
}

function lowerText(value: unknown, field: string): string {
  return cutText(value, field, 128, 'unknown').toLowerCase();
}

const ENCRYPTED_STATES = new Set(['encrypted', 'enabled', 'true', 'on']);

/** One camera of a session; throws on any broken rule (the session then skips it). */
export function decodeFactoryCamera(value: unknown): FactoryCamera {
  const item = objectValue(value, TEXT.camera);
  const id = stringValue(item.id, 'id', { maxLength: 256 });
  const deviceSerial = credentialValue(item.deviceSerial, 'deviceSerial', 256);
  const cameraNo = numberValue(item.cameraNo, 'cameraNo', { integer: true, minimum: 1, maximum: 256 });
  const status = lowerText(item.status, 'status');
  const encryption = lowerText(item.encryption, 'encryption');
  return {
    id,
    deviceSerial,
    cameraNo,
    title: cutText(item.title, 'title', 1024, `${TEXT.defaultTitle}${cameraNo}`),
    deviceName: cutText(item.deviceName, 'deviceName', 1024, TEXT.defaultDeviceName),
    status,
    encryption,
    isOnline: status !== 'offline',
    isEncrypted: ENCRYPTED_STATES.has(encryption),
    isDefault: item.isDefault === true,
  };
}

function checkEnvelope(body: JsonObject): void {
  if (body.schemaVersion !== FACTORY_LIVE_SCHEMA_VERSION) throw new ServiceError('unsupported_schema', TEXT.schema);
  const provider = body.provider;
  if (typeof provider !== 'string' || provider.trim().toLowerCase() !== 'ezviz') throw badResponse(TEXT.provider);
}

function optionalRequestId(value: unknown): string | undefined {
  return stringValue(value, 'requestId', { optional: true, allowEmpty: true, maxLength: 256 }) || undefined;
}

/** Decodes a session answer; `now` is the clock in milliseconds. */
export function decodeFactoryLiveSession(value: unknown, now: number): FactoryLiveSession {
  const body = objectValue(value, TEXT.sessionShape);
  checkEnvelope(body);
  const sdkValue = body.sdk;
  if (typeof sdkValue !== 'object' || sdkValue === null || Array.isArray(sdkValue)) throw badResponse(TEXT.sdk);
  const sdk = sdkValue as JsonObject;
  const appKey = credentialValue(sdk.appKey, '萤石 AppKey', 256);
  const accessToken = credentialValue(sdk.accessToken, '萤石 AccessToken', 4096);
  const expiresAt = parseIsoDate(sdk.expiresAt, 'sdk.expiresAt');
  if (expiresAt.getTime() - now <= FACTORY_LIVE_EXPIRY_MARGIN_MS) throw new ServiceError('token_expired', TEXT.sessionExpired);
  let refreshAfter = parseIsoDate(sdk.refreshAfter, 'sdk.refreshAfter');
  if (refreshAfter.getTime() > expiresAt.getTime()) refreshAfter = expiresAt;

  const rawCameras = body.cameras;
  if (!Array.isArray(rawCameras)) throw badResponse('响应字段 cameras 类型无效');
  const cameras: FactoryCamera[] = [];
  const seen = new Set<string>();
  let defaultCameraId: string | undefined;
  for (const raw of rawCameras) {
    let camera: FactoryCamera;
    try {
      camera = decodeFactoryCamera(raw);
    } catch {
      continue;
    }
    const key = camera.id.toLocaleLowerCase('en-US');
    if (seen.has(key)) continue;
    seen.add(key);
    cameras.push(camera);
    if (defaultCameraId === undefined && camera.isDefault) defaultCameraId = camera.id;
  }

  const session: FactoryLiveSession = {
    schemaVersion: 1,
    provider: 'ezviz',
    sdk: { appKey, accessToken, expiresAt, refreshAfter },
    cameras,
  };
  if (defaultCameraId !== undefined) session.defaultCameraId = defaultCameraId;
  const requestId = optionalRequestId(body.requestId);
  if (requestId !== undefined) session.requestId = requestId;
  return session;
}

const PLAYBACK_SCHEMES: Readonly<Record<FactoryPlaybackProtocol, readonly string[]>> = {
  hls: ['https:'],
  llhls: ['https:'],
  flv: ['https:'],
  rtmp: ['rtmp:', 'rtmps:'],
  ezopen: ['ezopen:'],
};

function playbackProtocol(value: unknown): FactoryPlaybackProtocol {
  const text = typeof value === 'string' && value.length <= 32 ? value.trim().toLowerCase() : '';
  const protocol = PROTOCOLS.find((candidate) => candidate === text);
  if (!protocol) throw badResponse(TEXT.protocol);
  return protocol;
}

/** The normalised playback URL, when it fits its protocol; else "直播播放地址无效". */
export function validatedPlaybackUrl(value: unknown, protocol: FactoryPlaybackProtocol): string {
  const text = stringValue(value, 'playback.url', { maxLength: 16_384 });
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw badResponse(TEXT.playbackUrl);
  }
  const safe =
    PLAYBACK_SCHEMES[protocol].includes(url.protocol) &&
    url.hostname !== '' &&
    url.username === '' &&
    url.password === '' &&
    !text.includes('#');
  if (!safe) throw badResponse(TEXT.playbackUrl);
  return url.href;
}

/** Decodes an address answer for the camera `requestedCameraId`. */
export function decodeFactoryLiveAddress(value: unknown, requestedCameraId: string, now: number): FactoryLiveAddress {
  const body = objectValue(value, TEXT.addressShape);
  checkEnvelope(body);
  const cameraValue = body.camera;
  if (typeof cameraValue !== 'object' || cameraValue === null || Array.isArray(cameraValue)) throw badResponse(TEXT.camera);
  const playbackValue = body.playback;
  if (typeof playbackValue !== 'object' || playbackValue === null || Array.isArray(playbackValue)) throw badResponse(TEXT.playback);
  const camera = cameraValue as JsonObject;
  const playback = playbackValue as JsonObject;

  const cameraId = stringValue(camera.id, 'camera.id', { maxLength: 256 });
  if (cameraId.toLowerCase() !== requestedCameraId.trim().toLowerCase()) throw badResponse(TEXT.cameraMismatch);
  const title = stringValue(camera.title, 'camera.title', { optional: true, allowEmpty: true, maxLength: 1024 }) ?? '';
  const cameraNo = numberValue(camera.cameraNo, 'camera.cameraNo', { integer: true, minimum: 1, maximum: 256 });
  const isDefault = booleanValue(camera.isDefault, 'camera.isDefault', true) ?? false;

  const protocol = playbackProtocol(playback.protocol);
  const url = validatedPlaybackUrl(playback.url, protocol);
  const codecText = stringValue(playback.codec, 'playback.codec', { optional: true, allowEmpty: true, maxLength: 16 });
  const codec = codecText ? codecText.toLowerCase() : undefined;
  if (codec !== undefined && codec !== 'h264' && codec !== 'h265') throw badResponse('响应字段 playback.codec 类型无效');
  const expiresText = playback.expiresAt;
  let expiresAt: Date | undefined;
  if (expiresText !== undefined && expiresText !== null && !(typeof expiresText === 'string' && expiresText.trim() === '')) {
    expiresAt = parseIsoDate(expiresText, 'playback.expiresAt');
    if (expiresAt.getTime() <= now) throw new ServiceError('token_expired', TEXT.addressExpired);
  }
  const providerExpireAt = stringValue(playback.providerExpireAt, 'playback.providerExpireAt', { optional: true, allowEmpty: true, maxLength: 256 });

  const address: FactoryLiveAddress = {
    schemaVersion: 1,
    provider: 'ezviz',
    camera: { id: cameraId, title, cameraNo, isDefault },
    playback: { protocol, url },
  };
  if (codec !== undefined) address.playback.codec = codec;
  if (expiresAt !== undefined) address.playback.expiresAt = expiresAt;
  if (providerExpireAt) address.playback.providerExpireAt = providerExpireAt;
  const requestId = optionalRequestId(body.requestId);
  if (requestId !== undefined) address.requestId = requestId;
  return address;
}

function invalidRequest(message: string): ServiceError {
  return new ServiceError('invalid_request', message);
}

/** The address request body, with defaults, or an "invalid_request" error. */
export function factoryLiveAddressBody(request: FactoryLiveAddressRequest): Record<string, unknown> {
  const cameraId = typeof request.cameraId === 'string' ? request.cameraId.trim() : '';
  if (cameraId === '' || cameraId.length > 256) throw invalidRequest(TEXT.cameraId);
  const protocol = request.protocol ?? 'hls';
  if (!PROTOCOLS.includes(protocol as FactoryPlaybackProtocol)) throw invalidRequest(TEXT.protocol);
  const quality = request.quality ?? 'fluent';
  if (!QUALITIES.includes(quality as FactoryPlaybackQuality)) throw invalidRequest(TEXT.quality);
  const expireSeconds = request.expireSeconds ?? 300;
  if (!Number.isInteger(expireSeconds) || expireSeconds < 30 || expireSeconds > 900) throw invalidRequest(TEXT.expireSeconds);
  return { schemaVersion: FACTORY_LIVE_SCHEMA_VERSION, cameraId, protocol, expireSeconds, quality, mute: request.mute ?? false };
}

export class FactoryLiveClient {
  private readonly baseUrl: URL;
  private readonly send: FactoryLiveFetch;
  private readonly bearerToken: string | undefined;
  private readonly timeoutMs: number;
  private readonly now: () => number;

  constructor(configuration: FactoryLiveClientConfiguration) {
    this.baseUrl = validatedGatewayBaseUrl(configuration.gatewayBaseUrl, configuration.allowInsecureLocalhost ?? false);
    if (configuration.fetch !== undefined) {
      if (typeof configuration.fetch !== 'function') throw new ServiceError('invalid_configuration', TEXT.noFetch);
      this.send = configuration.fetch;
      this.bearerToken = configuration.bearerToken === undefined ? undefined : validatedBearerToken(configuration.bearerToken);
    } else {
      this.send = authenticatedAppFetch;
      this.bearerToken = undefined;
    }
    this.timeoutMs = configuration.timeoutMs ?? FACTORY_LIVE_DEFAULT_TIMEOUT_MS;
    this.now = configuration.now ?? Date.now;
  }

  async fetchSession(signal?: AbortSignal): Promise<FactoryLiveSession> {
    const body = await this.post('app/v1/nivra/factory-live/session', { schemaVersion: FACTORY_LIVE_SCHEMA_VERSION }, signal);
    return decodeFactoryLiveSession(body, this.now());
  }

  async fetchAddress(request: FactoryLiveAddressRequest, signal?: AbortSignal): Promise<FactoryLiveAddress> {
    const payload = factoryLiveAddressBody(request);
    const body = await this.post('app/v1/nivra/factory-live/address', payload, signal);
    return decodeFactoryLiveAddress(body, payload.cameraId as string, this.now());
  }

  private async post(path: string, payload: unknown, signal: AbortSignal | undefined): Promise<unknown> {
    const url = new URL(path, this.baseUrl).href;
    const headers: Record<string, string> = {
      Accept: 'application/json',
      'Cache-Control': 'no-cache',
      'Content-Type': 'application/json',
    };
    if (this.bearerToken !== undefined) headers.Authorization = `Bearer ${this.bearerToken}`;
    const context = createRequestAbortContext(this.timeoutMs, signal);
    try {
      const response = await this.send(url, {
        method: 'POST',
        headers,
        body: JSON.stringify(payload),
        cache: 'no-store',
        credentials: 'omit',
        redirect: 'error',
        signal: context.signal,
      });
      if (!response.ok) throw await gatewayHttpError(response, TEXT.unavailable);
      const text = await readResponseText(response, FACTORY_LIVE_MAX_RESPONSE_BYTES);
      return parseJson(text, TEXT.invalidJson);
    } catch (error) {
      throw mapNetworkError(error, context, TEXT.unavailable);
    } finally {
      context.cleanup();
    }
  }
}

/** The gateway of this build: the app API. */
export const FACTORY_LIVE_GATEWAY_BASE_URL: string = NIVRA_APP_API_BASE_URL;

/** Whether this build may speak plain http to a loopback gateway (the demo backend). */
export const FACTORY_LIVE_ALLOW_INSECURE_LOCALHOST: boolean = BUILD_PROFILE.name !== 'production';

/** For channels 1, 3 and 6 in this order, the first camera on that channel. */
export function selectFactoryShowcaseCameras(cameras: readonly FactoryCamera[]): FactoryCamera[] {
  const selected: FactoryCamera[] = [];
  for (const channel of FACTORY_SHOWCASE_CHANNELS) {
    const camera = cameras.find((candidate) => candidate.cameraNo === channel);
    if (camera) selected.push(camera);
  }
  return selected;
}

export function factoryCameraDisplayName(camera: Pick<FactoryCamera, 'cameraNo'>): string {
  return `视频${camera.cameraNo}`;
}

/** The preferred camera, else the default one, else the first online one, else the first one. */
export function selectPreferredFactoryCamera(
  cameras: readonly FactoryCamera[],
  preferredId: string | null | undefined,
  defaultCameraId: string | null | undefined,
): FactoryCamera | undefined {
  const byId = (id: string | null | undefined) => {
    const wanted = (id ?? '').trim().toLowerCase();
    return wanted === '' ? undefined : cameras.find((camera) => camera.id.toLowerCase() === wanted);
  };
  return byId(preferredId) ?? byId(defaultCameraId) ?? cameras.find((camera) => camera.isOnline) ?? cameras[0];
}

/** Milliseconds until the session should be renewed: at `refreshAfter`, 30 s before expiry at the latest, never under 1 s. */
export function factoryLiveRefreshDelayMs(refreshAfter: Date, expiresAt: Date, now: number): number {
  const target = Math.min(refreshAfter.getTime(), expiresAt.getTime() - FACTORY_LIVE_EXPIRY_MARGIN_MS);
  return Math.max(MINIMUM_REFRESH_DELAY_MS, target - now);
}
