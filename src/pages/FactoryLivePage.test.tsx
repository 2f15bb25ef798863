import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { FactoryLiveClient, FactoryLiveSession } from '../services/factoryLive';
import { FactoryLivePage } from './FactoryLivePage';
import { FactoryLiveController } from './factoryLive/factoryLiveController';

vi.mock('../services/factoryRecordings', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../services/factoryRecordings')>();
  return {
    ...actual,
    loadFactoryRecordings: async () => ({
      source: 'network',
      recordings: [{ ...actual.BUILT_IN_FACTORY_RECORDINGS[0]!, aspectRatio: '16:9' }],
    }),
  };
});

const session: FactoryLiveSession = {
  schemaVersion: 1,
  provider: 'ezviz',
  sdk: { appKey: 'k', accessToken: 'at', expiresAt: new Date(Date.now() + 600_000), refreshAfter: new Date(Date.now() + 300_000) },
  cameras: [
    { id: 'c6', deviceSerial: 's', cameraNo: 6, title: '成品质检', deviceName: 'B 区', status: 'online', encryption: 'unknown', isOnline: true, isEncrypted: false, isDefault: true },
    { id: 'c1', deviceSerial: 's', cameraNo: 1, title: '开料', deviceName: 'A 区', status: 'offline', encryption: 'unknown', isOnline: false, isEncrypted: false, isDefault: false },
  ],
  defaultCameraId: 'c6',
};

afterEach(() => {
  cleanup();
  localStorage.clear();
});

function renderPage() {
  const fetchSession = vi.fn(async () => session);
  render(
    <FactoryLivePage
      createController={(stage) =>
        new FactoryLiveController({
          createClient: () => ({ fetchSession }) as unknown as FactoryLiveClient,
          createPlayer: () => async () => ({ resize() {}, openSound() {}, closeSound() {}, play() {}, destroy() {} }),
          storage: { get: (key) => localStorage.getItem(key), set: (key, value) => localStorage.setItem(key, value) },
          stage,
          container: (id) => document.getElementById(id),
        })
      }
    />,
  );
  return fetchSession;
}

describe('factory live page', () => {
  it('shows placeholders and the consent prompt, then the real channels in channel order', async () => {
    const fetchSession = renderPage();
    const channels = screen.getByRole('navigation');
    expect(within(channels).getByRole('heading').textContent).toBe('3 个展示通道');
    expect(within(channels).getAllByRole('button').map((b) => [b.textContent, (b as HTMLButtonElement).disabled])).toEqual([
      ['01视频1 · 工厂监控 · 通道 1尼芙拉工厂待连接', true],
      ['03视频3 · 工厂监控 · 通道 3尼芙拉工厂待连接', true],
      ['06视频6 · 工厂监控 · 通道 6尼芙拉工厂待连接', true],
    ]);
    expect(document.querySelector('.factory-live__status')!.textContent).toBe('等待播放');
    expect(await screen.findByText('16:9 横屏')).toBeTruthy();
    expect(fetchSession).not.toHaveBeenCalled();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: '确认并连接' })));
    expect(within(channels).getByRole('heading').textContent).toBe('2 个展示通道');
    expect(within(channels).getAllByRole('button').map((b) => b.textContent)).toEqual([
      '01视频1 · 开料A 区离线',
      '06视频6 · 成品质检B 区在线',
    ]);
    expect(document.querySelector('.factory-live__status')!.textContent).toBe('正在连接');
    expect(document.getElementById('nivra-ezuikit-player-1')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '已静音，打开现场声音' }));
    expect(screen.getByText('现场声音')).toBeTruthy();
  }, 30_000);
});
