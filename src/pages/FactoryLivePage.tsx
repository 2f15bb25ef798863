import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { Maximize, Play, RotateCw, ShieldCheck, Volume2, VolumeX } from 'lucide-react';
import {
  FACTORY_LIVE_ALLOW_INSECURE_LOCALHOST,
  FACTORY_LIVE_GATEWAY_BASE_URL,
  FACTORY_SHOWCASE_CHANNELS,
  FactoryLiveClient,
  factoryCameraDisplayName,
} from '../services/factoryLive';
import { FactoryLiveController, type FactoryLiveState, type FactoryLiveStorage } from './factoryLive/factoryLiveController';
import { FactoryRecordings } from './factoryLive/FactoryRecordings';
import { playerForBuild } from './factoryLive/playerForBuild';
import '../styles/surfaces.css';
import './factoryLive/factoryLive.css';

const pageStorage: FactoryLiveStorage = {
  get: (key) => window.localStorage.getItem(key),
  set: (key, value) => window.localStorage.setItem(key, value),
};

interface ChannelEntry {
  id: string;
  cameraNo: number;
  title: string;
  deviceName: string;
  state: '在线' | '离线' | '待连接';
  placeholder: boolean;
}

function channelEntries(state: FactoryLiveState): ChannelEntry[] {
  if (state.cameras.length === 0) {
    return FACTORY_SHOWCASE_CHANNELS.map((cameraNo) => ({
      id: `placeholder-${cameraNo}`,
      cameraNo,
      title: `工厂监控 · 通道 ${cameraNo}`,
      deviceName: '尼芙拉工厂',
      state: '待连接',
      placeholder: true,
    }));
  }
  return state.cameras.map((camera) => ({
    id: camera.id,
    cameraNo: camera.cameraNo,
    title: camera.title,
    deviceName: camera.deviceName,
    state: camera.isOnline ? '在线' : '离线',
    placeholder: false,
  }));
}

function statusText(state: FactoryLiveState): string {
  if (state.playing) return '实时直播中';
  if (state.loading) return '正在连接';
  return '等待播放';
}

export interface FactoryLivePageProps {
  /** Replaces the controller (tests). */
  createController?: (stage: () => HTMLElement | null) => FactoryLiveController;
}

/** Route page "/factory-live": one live factory camera at a time, and the recorded factory films. */
export function FactoryLivePage({ createController }: FactoryLivePageProps = {}) {
  const stageRef = useRef<HTMLDivElement | null>(null);
  const controller = useMemo(
    () =>
      createController?.(() => stageRef.current) ??
      new FactoryLiveController({
        createClient: () =>
          new FactoryLiveClient({ gatewayBaseUrl: FACTORY_LIVE_GATEWAY_BASE_URL, allowInsecureLocalhost: FACTORY_LIVE_ALLOW_INSECURE_LOCALHOST }),
        createPlayer: playerForBuild,
        storage: pageStorage,
        stage: () => stageRef.current,
        container: (id) => document.getElementById(id),
      }),
    [createController],
  );
  const state = useSyncExternalStore(controller.subscribe, controller.getState);

  useEffect(() => {
    controller.start();
    return () => controller.dispose();
  }, [controller]);

  const fullscreen = useCallback(() => {
    const stage = stageRef.current;
    if (stage && typeof stage.requestFullscreen === 'function') stage.requestFullscreen().catch(() => {});
  }, []);

  const entries = channelEntries(state);
  const count = state.cameras.length === 0 ? FACTORY_SHOWCASE_CHANNELS.length : state.cameras.length;
  const status = statusText(state);
  const selected = state.cameras.find((camera) => camera.id === state.selectedCameraId);

  return (
    <div className="factory-live">
      <section className="factory-live__live" aria-labelledby="factory-live-title">
        <header className="factory-live__header">
          <div>
            <p className="factory-live__eyebrow">NIVRA · FACTORY LIVE</p>
            <h1 id="factory-live-title" className="factory-live__title">
              工厂直播
            </h1>
          </div>
          <p className={`factory-live__status${state.playing ? ' factory-live__status--live' : ''}`} role="status" aria-live="polite">
            <span className="factory-live__status-dot" aria-hidden="true" />
            {status}
          </p>
        </header>

        <div className="factory-live__body">
          <div className="factory-live__player-column">
            <div ref={stageRef} className="factory-live__stage" data-testid="factory-live-stage">
              {state.source ? <div key={state.source.containerId} id={state.source.containerId} className="factory-live__container" /> : null}
              <StageOverlay state={state} onConsent={() => controller.acceptConsent()} onReconnect={() => void controller.loadSession()} onPlay={() => controller.play()} />
            </div>
            <div className="factory-live__controls">
              <p className="factory-live__now">{selected ? `${factoryCameraDisplayName(selected)} · ${selected.title}` : '尚未选择通道'}</p>
              <div className="factory-live__buttons">
                <button
                  type="button"
                  className="factory-live__control"
                  aria-pressed={!state.muted}
                  // The name starts with what the button shows, then says what a press does.
                  aria-label={state.muted ? '已静音，打开现场声音' : '现场声音，静音'}
                  onClick={() => controller.toggleMute()}
                >
                  {state.muted ? <VolumeX size={16} aria-hidden="true" /> : <Volume2 size={16} aria-hidden="true" />}
                  <span>{state.muted ? '已静音' : '现场声音'}</span>
                </button>
                <button type="button" className="factory-live__control" onClick={fullscreen} aria-label="全屏观看">
                  <Maximize size={16} aria-hidden="true" />
                  <span>全屏</span>
                </button>
              </div>
            </div>
          </div>

          <nav className="factory-live__channels surface-card" aria-labelledby="factory-live-channels">
            <h2 id="factory-live-channels" className="factory-live__channels-title">
              {count} 个展示通道
            </h2>
            <ul className="factory-live__channel-list">
              {entries.map((entry) => {
                const current = entry.id === state.selectedCameraId;
                return (
                  <li key={entry.id}>
                    <button
                      type="button"
                      className={`factory-live__channel${current ? ' factory-live__channel--current' : ''}`}
                      disabled={entry.placeholder || !state.hasSession}
                      aria-current={current ? 'true' : undefined}
                      onClick={() => controller.selectCamera(entry.id)}
                    >
                      <span className="factory-live__channel-number">{String(entry.cameraNo).padStart(2, '0')}</span>
                      <span className="factory-live__channel-text">
                        <span className="factory-live__channel-name">
                          {factoryCameraDisplayName(entry)} · {entry.title}
                        </span>
                        <span className="factory-live__channel-device">{entry.deviceName}</span>
                      </span>
                      <span className={`factory-live__channel-state factory-live__channel-state--${entry.state === '在线' ? 'online' : 'offline'}`}>
                        {entry.state}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </nav>
        </div>
      </section>

      <FactoryRecordings />
    </div>
  );
}

interface StageOverlayProps {
  state: FactoryLiveState;
  onConsent: () => void;
  onReconnect: () => void;
  onPlay: () => void;
}

/** What covers the stage, by precedence: consent, configuration, error, loading, play button. */
function StageOverlay({ state, onConsent, onReconnect, onPlay }: StageOverlayProps) {
  if (!state.consent) {
    return (
      <div className="factory-live__overlay" role="group" aria-labelledby="factory-live-consent">
        <ShieldCheck size={28} aria-hidden="true" />
        <h2 id="factory-live-consent" className="factory-live__overlay-title">
          开始查看实时画面
        </h2>
        <p className="factory-live__overlay-text">请确认当前展示环境适合播放工厂现场内容。</p>
        <button type="button" className="factory-live__primary" onClick={onConsent}>
          确认并连接
        </button>
      </div>
    );
  }
  if (state.configurationError !== null) {
    return (
      <div className="factory-live__overlay" role="alert">
        <h2 className="factory-live__overlay-title">工厂直播服务待配置</h2>
        <p className="factory-live__overlay-text">{state.configurationError}</p>
      </div>
    );
  }
  if (state.error !== null) {
    return (
      <div className="factory-live__overlay" role="alert">
        <h2 className="factory-live__overlay-title">暂时无法显示直播</h2>
        <p className="factory-live__overlay-text">{state.error}</p>
        <button type="button" className="factory-live__primary" onClick={onReconnect}>
          <RotateCw size={16} aria-hidden="true" />
          重新连接
        </button>
      </div>
    );
  }
  if (state.loading) {
    return (
      <div className="factory-live__overlay factory-live__overlay--quiet" role="status">
        <span className="factory-live__spinner" aria-hidden="true" />
        <p className="factory-live__overlay-text">正在连接工厂画面</p>
      </div>
    );
  }
  if (state.source && !state.playing) {
    return (
      <div className="factory-live__overlay factory-live__overlay--quiet">
        <button type="button" className="factory-live__play" onClick={onPlay} aria-label="播放直播">
          <Play size={28} aria-hidden="true" />
        </button>
      </div>
    );
  }
  return null;
}
