// The live half of the factory live page, free of React: consent, the session and its renewal,
// the player life cycle (one playback at a time, numbered; tear-downs queued and capped; a
// first-frame deadline), camera switching and sound. The page renders `state` and calls the
// actions; tests drive it with a fake player and a fake clock.

import type { FactoryCamera, FactoryLiveClient, FactoryLiveSdkSession } from '../../services/factoryLive';
import { factoryLiveRefreshDelayMs, selectFactoryShowcaseCameras, selectPreferredFactoryCamera } from '../../services/factoryLive';
import { ignoreFailure, type LivePlayer, type LivePlayerFactory, type LivePlayerSource } from './livePlayer';

export const FACTORY_LIVE_CONSENT_KEY = 'nivra.factoryLive.privacyAccepted.v1';
export const FACTORY_LIVE_PREFERRED_CAMERA_KEY = 'nivra.factoryLive.preferredCamera.v1';
export const FACTORY_LIVE_CONTAINER_PREFIX = 'nivra-ezuikit-player';
export const FIRST_FRAME_TIMEOUT_MS = 25_000;
export const PLAYER_TEARDOWN_TIMEOUT_MS = 3_000;

export const FACTORY_LIVE_TEXT = {
  unavailable: '工厂直播服务暂时不可用',
  noChannel: '暂时没有可展示的工厂直播通道',
  decodeTimeout: '直播画面解码超时，请重新连接或切换通道',
  initFailed: '直播播放器初始化失败，请重新连接',
  connectFailed: '直播画面连接失败，请重新连接或切换通道',
  configurationInvalid: '工厂直播配置无效',
} as const;

export interface FactoryLiveState {
  consent: boolean;
  /** Set when the client could not be built; the page then shows "工厂直播服务待配置". */
  configurationError: string | null;
  /** The showcase cameras of the current session (empty before one). */
  cameras: FactoryCamera[];
  selectedCameraId: string | null;
  hasSession: boolean;
  source: LivePlayerSource | null;
  loading: boolean;
  error: string | null;
  muted: boolean;
  playing: boolean;
}

/** Small string storage (local storage in the page); failures of it are the caller's to swallow. */
export interface FactoryLiveStorage {
  get(key: string): string | null;
  set(key: string, value: string): void;
}

export interface FactoryLiveControllerOptions {
  /** Builds the client once; a throw is a configuration failure. */
  createClient: () => FactoryLiveClient;
  createPlayer: (client: FactoryLiveClient) => LivePlayerFactory;
  storage: FactoryLiveStorage;
  /** The element that holds the players and whose size they take. */
  stage: () => HTMLElement | null;
  /** The element with the given id, once the page has rendered it. */
  container: (id: string) => HTMLElement | null;
  now?: () => number;
}

interface ActivePlayer {
  sequence: number;
  player: LivePlayer;
  observer: ResizeObserver | null;
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message.trim() !== '' ? error.message : fallback;
}

function stageSize(stage: HTMLElement): { width: number; height: number } {
  const rect = stage.getBoundingClientRect();
  return { width: Math.max(1, Math.round(rect.width)), height: Math.max(1, Math.round(rect.height)) };
}

export class FactoryLiveController {
  private current: FactoryLiveState;
  private readonly listeners = new Set<() => void>();
  private readonly options: FactoryLiveControllerOptions;
  private readonly now: () => number;
  private client: FactoryLiveClient | null = null;
  private playerFactory: LivePlayerFactory | null = null;
  private sdk: FactoryLiveSdkSession | null = null;
  private sessionRequest: AbortController | null = null;
  private renewalTimer: ReturnType<typeof setTimeout> | undefined;
  private firstFrameTimer: ReturnType<typeof setTimeout> | undefined;
  private sequence = 0;
  private failedSequence = -1;
  private active: ActivePlayer | null = null;
  private teardowns: Promise<void> = Promise.resolve();
  private disposed = false;

  constructor(options: FactoryLiveControllerOptions) {
    this.options = options;
    this.now = options.now ?? Date.now;
    let consent = false;
    try {
      consent = options.storage.get(FACTORY_LIVE_CONSENT_KEY) === 'true';
    } catch {
      // Unreadable storage: ask again.
    }
    let configurationError: string | null = null;
    try {
      this.client = options.createClient();
      this.playerFactory = options.createPlayer(this.client);
    } catch (error) {
      configurationError = messageOf(error, FACTORY_LIVE_TEXT.configurationInvalid);
    }
    this.current = {
      consent,
      configurationError,
      cameras: [],
      selectedCameraId: null,
      hasSession: false,
      source: null,
      loading: false,
      error: null,
      muted: true,
      playing: false,
    };
  }

  get state(): FactoryLiveState {
    return this.current;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): FactoryLiveState => this.current;

  private update(patch: Partial<FactoryLiveState>): void {
    if (this.disposed) return;
    this.current = { ...this.current, ...patch };
    for (const listener of this.listeners) listener();
  }

  /** Starts the session when consent was given before. */
  start(): void {
    if (this.current.consent) void this.loadSession();
  }

  acceptConsent(): void {
    try {
      this.options.storage.set(FACTORY_LIVE_CONSENT_KEY, 'true');
    } catch {
      // Consent holds for this visit even if it cannot be remembered.
    }
    this.update({ consent: true });
    void this.loadSession();
  }

  /** Asks for a new session: on consent, on "重新连接" and when the renewal timer fires. */
  async loadSession(): Promise<void> {
    const client = this.client;
    if (this.disposed || !client || !this.current.consent) return;
    this.sessionRequest?.abort();
    const request = new AbortController();
    this.sessionRequest = request;
    this.update({ loading: true, error: null });
    try {
      const session = await client.fetchSession(request.signal);
      if (request.signal.aborted || this.disposed) return;
      this.sessionRequest = null;
      this.setSdk(session.sdk);
      const showcase = selectFactoryShowcaseCameras(session.cameras);
      const camera = selectPreferredFactoryCamera(showcase, this.readPreferred(), session.defaultCameraId);
      if (!camera) {
        this.setSdk(null);
        this.stopPlayback();
        this.update({ cameras: showcase, selectedCameraId: null, loading: false, error: FACTORY_LIVE_TEXT.noChannel });
        return;
      }
      this.update({ cameras: showcase });
      this.choose(camera);
    } catch (error) {
      if (request.signal.aborted || this.disposed) return;
      this.sessionRequest = null;
      this.setSdk(null);
      this.stopPlayback();
      this.update({ loading: false, error: messageOf(error, FACTORY_LIVE_TEXT.unavailable) });
    }
  }

  /** Plays another real camera of the current session (no new session request). */
  selectCamera(cameraId: string): void {
    if (!this.sdk || cameraId === this.current.selectedCameraId) return;
    const camera = this.current.cameras.find((candidate) => candidate.id === cameraId);
    if (camera) this.choose(camera);
  }

  toggleMute(): void {
    const muted = !this.current.muted;
    this.update({ muted });
    const player = this.active?.player;
    if (player) ignoreFailure(() => (muted ? player.closeSound() : player.openSound()));
  }

  play(): void {
    const player = this.active?.player;
    if (player) ignoreFailure(() => player.play());
  }

  /** Leaving the page: no request, timer or player outlives it. */
  dispose(): void {
    this.sessionRequest?.abort();
    this.sessionRequest = null;
    clearTimeout(this.renewalTimer);
    this.stopPlayback();
    this.disposed = true;
    this.listeners.clear();
  }

  /** Resolves once every queued tear-down has run or been abandoned (for tests and leaving). */
  whenTornDown(): Promise<void> {
    return this.teardowns;
  }

  private readPreferred(): string | null {
    try {
      return this.options.storage.get(FACTORY_LIVE_PREFERRED_CAMERA_KEY);
    } catch {
      return null;
    }
  }

  private choose(camera: FactoryCamera): void {
    try {
      this.options.storage.set(FACTORY_LIVE_PREFERRED_CAMERA_KEY, camera.id);
    } catch {
      // The choice still holds for this visit.
    }
    this.update({ selectedCameraId: camera.id });
    void this.startPlayback(camera);
  }

  private setSdk(sdk: FactoryLiveSdkSession | null): void {
    this.sdk = sdk;
    clearTimeout(this.renewalTimer);
    this.renewalTimer = undefined;
    if (sdk) {
      const delay = factoryLiveRefreshDelayMs(sdk.refreshAfter, sdk.expiresAt, this.now());
      this.renewalTimer = setTimeout(() => {
        this.renewalTimer = undefined;
        void this.loadSession();
      }, delay);
    }
    this.update({ hasSession: sdk !== null });
  }

  /** Ends the current playback: callbacks of its player change nothing from now on. */
  private stopPlayback(): void {
    this.sequence += 1;
    clearTimeout(this.firstFrameTimer);
    this.releasePlayer();
    this.update({ source: null, playing: false });
  }

  private releasePlayer(): void {
    const active = this.active;
    this.active = null;
    if (!active) return;
    active.observer?.disconnect();
    this.queueTeardown(active.player);
  }

  /** Tear-downs run one after another, each given at most 3 s before the queue moves on. */
  private queueTeardown(player: LivePlayer): void {
    this.teardowns = this.teardowns.then(
      () =>
        new Promise<void>((resolve) => {
          const timer = setTimeout(resolve, PLAYER_TEARDOWN_TIMEOUT_MS);
          const finish = () => {
            clearTimeout(timer);
            resolve();
          };
          try {
            Promise.resolve(player.destroy()).then(finish, finish);
          } catch {
            finish();
          }
        }),
    );
  }

  private fail(sequence: number, message: string): void {
    if (sequence !== this.sequence || this.failedSequence === sequence) return;
    this.failedSequence = sequence;
    clearTimeout(this.firstFrameTimer);
    this.releasePlayer();
    this.update({ loading: false, playing: false, error: message });
  }

  private firstFrame(sequence: number): void {
    if (sequence !== this.sequence || this.failedSequence === sequence) return;
    clearTimeout(this.firstFrameTimer);
    this.update({ error: null, loading: false, playing: true });
  }

  private async startPlayback(camera: FactoryCamera): Promise<void> {
    const sdk = this.sdk;
    const createPlayer = this.playerFactory;
    if (!sdk || !createPlayer) return;
    this.sequence += 1;
    const sequence = this.sequence;
    this.releasePlayer();
    const source: LivePlayerSource = {
      accessToken: sdk.accessToken,
      deviceSerial: camera.deviceSerial,
      cameraNo: camera.cameraNo,
      cameraId: camera.id,
      containerId: `${FACTORY_LIVE_CONTAINER_PREFIX}-${sequence}`,
    };
    this.update({ source, error: null, loading: true, playing: false });
    clearTimeout(this.firstFrameTimer);
    this.firstFrameTimer = setTimeout(() => this.fail(sequence, FACTORY_LIVE_TEXT.decodeTimeout), FIRST_FRAME_TIMEOUT_MS);

    await this.teardowns;
    if (sequence !== this.sequence || this.failedSequence === sequence) return;
    // The page renders the container for the new source; give it one turn if it is not there yet.
    if (!this.options.container(source.containerId)) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (sequence !== this.sequence || this.failedSequence === sequence) return;
    }
    const container = this.options.container(source.containerId);
    const stage = this.options.stage();
    if (!container || !stage) {
      this.fail(sequence, FACTORY_LIVE_TEXT.initFailed);
      return;
    }
    container.replaceChildren();
    const size = stageSize(stage);
    let player: LivePlayer;
    try {
      player = await createPlayer({
        ...source,
        ...size,
        muted: this.current.muted,
        onFirstFrame: () => this.firstFrame(sequence),
        onError: () => this.fail(sequence, FACTORY_LIVE_TEXT.connectFailed),
      });
    } catch {
      this.fail(sequence, FACTORY_LIVE_TEXT.initFailed);
      return;
    }
    if (sequence !== this.sequence || this.failedSequence === sequence) {
      // Replaced (or failed) while the player was being created.
      this.queueTeardown(player);
      return;
    }
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(() => {
        const next = stageSize(stage);
        ignoreFailure(() => player.resize(next.width, next.height));
      });
      observer.observe(stage);
    }
    this.active = { sequence, player, observer };
  }
}
