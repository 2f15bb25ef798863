import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { RecordingDialog } from './RecordingDialog';
import { BUILT_IN_FACTORY_RECORDINGS, type FactoryRecording } from '../../services/factoryRecordings';

const hlsInstances: Array<{ config: Record<string, unknown>; handlers: Map<string, (event: string, data: unknown) => void>; recover: ReturnType<typeof vi.fn> }> = [];
const hlsLoaded = vi.fn();

vi.mock('hls.js', () => {
  hlsLoaded();
  class FakeHls {
    static isSupported = () => true;
    static Events = { MANIFEST_PARSED: 'manifestParsed', ERROR: 'error' };
    static ErrorTypes = { MEDIA_ERROR: 'mediaError', NETWORK_ERROR: 'networkError' };
    handlers = new Map<string, (event: string, data: unknown) => void>();
    recoverMediaError = vi.fn();
    constructor(public config: Record<string, unknown>) {
      hlsInstances.push({ config, handlers: this.handlers, recover: this.recoverMediaError });
    }
    on(name: string, handler: (event: string, data: unknown) => void) {
      this.handlers.set(name, handler);
    }
    loadSource() {}
    attachMedia() {}
    detachMedia() {}
    destroy() {}
  }
  return { default: FakeHls };
});

beforeEach(() => {
  // The test DOM has no media engine.
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  hlsInstances.length = 0;
});

const mp4Film: FactoryRecording = { ...BUILT_IN_FACTORY_RECORDINGS[0]!, id: 'mp4', mediaUrl: 'https://127.0.0.1:4097/nivra/app-content/media/public/f.mp4' };
const hlsFilm = BUILT_IN_FACTORY_RECORDINGS[0]!;

describe('recording dialog', () => {
  it('plays a plain MP4 without hls.js; Escape and the backdrop close it; Tab stays inside', () => {
    const onClose = vi.fn();
    render(<RecordingDialog recording={mp4Film} onClose={onClose} />);
    const video = screen.getByTestId('recording-video') as HTMLVideoElement;
    expect(video.getAttribute('src')).toBe(mp4Film.mediaUrl);
    expect(hlsLoaded).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭' }));
    expect(document.body.style.overflow).toBe('hidden');

    const dialog = screen.getByRole('dialog');
    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.mouseDown(dialog);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.mouseDown(screen.getByTestId('recording-dialog-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('plays an HLS film through hls.js with versioned requests and one media-error recovery', async () => {
    render(<RecordingDialog recording={hlsFilm} onClose={() => {}} />);
    await vi.waitFor(() => expect(hlsInstances).toHaveLength(1));
    const [hls] = hlsInstances;
    expect(hls!.config).toMatchObject({ enableWorker: true, backBufferLength: 60 });
    const opened: string[] = [];
    (hls!.config.xhrSetup as (xhr: { open: (m: string, u: string) => void }, url: string) => void)({ open: (_m, url) => opened.push(url) }, hlsFilm.mediaUrl);
    expect(opened[0]).toContain('pv=20260904-cors');

    const error = hls!.handlers.get('error')!;
    act(() => error('error', { fatal: true, type: 'mediaError', details: 'bufferStalledError' }));
    expect(hls!.recover).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => error('error', { fatal: true, type: 'mediaError', details: 'bufferStalledError' }));
    expect(screen.getByRole('alert').textContent).toContain('视频暂时无法播放，请检查网络后重试');
    fireEvent.click(screen.getByRole('button', { name: /重新播放/ }));
    await vi.waitFor(() => expect(hlsInstances).toHaveLength(2));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
