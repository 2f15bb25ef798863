// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeSpeechRecognition } from '../test/fakeSpeechRecognition';
import { isSpeechRecognitionSupported, normalizeTranscript, speechRecognitionErrorMessage, startSpeechRecognition } from './speechRecognition';

beforeEach(() => FakeSpeechRecognition.install());

function session(locale?: string) {
  const calls = { start: vi.fn(), transcript: vi.fn(), error: vi.fn(), end: vi.fn() };
  const run = startSpeechRecognition({
    ...(locale === undefined ? {} : { locale }),
    onStart: calls.start,
    onTranscript: calls.transcript,
    onError: calls.error,
    onEnd: calls.end,
  });
  return { run, calls, recogniser: FakeSpeechRecognition.latest() };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('speech recognition', () => {
  it('is unsupported without a recogniser, with the WebView text', () => {
    vi.stubGlobal('webkitSpeechRecognition', undefined);
    expect(isSpeechRecognitionSupported()).toBe(false);
    expect(() => startSpeechRecognition({ onTranscript: () => {} })).toThrow(
      expect.objectContaining({ code: 'speech_recognition_unsupported', message: '当前系统 WebView 不支持语音识别。' }),
    );
  });

  it('starts with fixed settings and the locale (zh-CN when blank)', () => {
    expect(isSpeechRecognitionSupported()).toBe(true);
    const { recogniser } = session('  ');
    expect(recogniser).toMatchObject({ lang: 'zh-CN', continuous: false, interimResults: true, maxAlternatives: 1, started: true });
    expect(session('zh-TW').recogniser.lang).toBe('zh-TW');
  });

  it('delivers all results as one normalised transcript, final only when every result is', () => {
    const { recogniser, calls } = session();
    recogniser.hear(' 介绍 ');
    recogniser.hear('一下\n  尼夫拉 ');
    expect(calls.transcript).toHaveBeenLastCalledWith({ text: '介绍 一下 尼芙拉', isFinal: false });
    recogniser.hear('   ', false);
    expect(calls.transcript).toHaveBeenCalledTimes(3);
    recogniser.hear('尼福拉的板材', true, true);
    expect(calls.transcript).toHaveBeenLastCalledWith({ text: '介绍 一下 尼芙拉 尼芙拉的板材', isFinal: false });
  });

  it('delivers no empty transcript', () => {
    const { recogniser, calls } = session();
    recogniser.hear('  ');
    recogniser.end();
    expect(calls.transcript).not.toHaveBeenCalled();
    expect(calls.end).toHaveBeenCalledWith(expect.objectContaining({ hadResult: false, failed: false, manuallyStopped: false }));
  });

  it('ignores the "aborted" error after stop and reports a manual stop without failure', async () => {
    const { run, recogniser, calls } = session();
    recogniser.hear('门墙柜', true);
    run.abort();
    await settle();
    expect(calls.error).not.toHaveBeenCalled();
    expect(calls.end).toHaveBeenCalledTimes(1);
    expect(calls.end.mock.calls[0]?.[0]).toMatchObject({ hadResult: true, manuallyStopped: true, failed: false });
    run.stop();
    run.abort();
    expect(calls.end).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['not-allowed', '语音识别权限未开启，请允许 NIVRA 尼芙拉使用麦克风和语音识别。', false],
    ['audio-capture', '没有找到可用麦克风，或麦克风正被其他应用占用。', true],
    ['no-speech', '没有检测到清晰语音，请靠近麦克风后重新说出问题。', true],
    ['bad-grammar', '当前系统的语音识别组件不兼容，请更新系统后重试。', false],
    ['something-new', '语音识别未能启动，请检查系统麦克风与听写设置后重试。', false],
  ])('reports error %s with its text and marks the run failed', (code, message, retryable) => {
    const { recogniser, calls } = session();
    recogniser.fail(code, 'engine detail');
    recogniser.end();
    expect(calls.error).toHaveBeenCalledWith(expect.objectContaining({ code, message, retryable, cause: new Error('engine detail') }));
    expect(calls.end.mock.calls[0]?.[0]).toMatchObject({ failed: true, manuallyStopped: false });
  });

  it('marks an unrequested "aborted" as failed without reporting it, and a code-less error as speech_recognition_failed', () => {
    const first = session();
    first.recogniser.fail('aborted');
    first.recogniser.end();
    expect(first.calls.error).not.toHaveBeenCalled();
    expect(first.calls.end.mock.calls[0]?.[0]).toMatchObject({ failed: true });
    const second = session();
    second.recogniser.fail('');
    expect(second.calls.error).toHaveBeenCalledWith(expect.objectContaining({ code: 'speech_recognition_failed' }));
  });

  it('handles the end once and ignores the recogniser afterwards', () => {
    const { recogniser, calls } = session();
    const onEnd = recogniser.onend;
    recogniser.end();
    onEnd?.();
    recogniser.hear('迟到');
    expect(calls.end).toHaveBeenCalledTimes(1);
    expect(calls.transcript).not.toHaveBeenCalled();
  });

  it('detaches and reports a start that throws', () => {
    FakeSpeechRecognition.failStart = true;
    expect(() => session()).toThrow(expect.objectContaining({ code: 'speech_recognition_start_failed', message: '语音识别未能启动，请稍后重试。' }));
    expect(FakeSpeechRecognition.latest().onend).toBeNull();
  });

  it('gives the table texts, empty for "aborted"', () => {
    expect(speechRecognitionErrorMessage('aborted')).toBe('');
    expect(speechRecognitionErrorMessage('network')).toBe('系统语音识别服务暂时无法连接，请检查网络后重试。');
    expect(speechRecognitionErrorMessage(undefined)).toBe('语音识别未能启动，请检查系统麦克风与听写设置后重试。');
    expect(normalizeTranscript('尼弗拉  尼芙啦', ['尼弗拉'])).toBe('尼芙拉 尼芙啦');
  });
});
