// Dictation through the web view's own speech recogniser. The client sends no audio anywhere
// itself; one session wraps one recognition run: fixed settings, one normalised transcript,
// Chinese error texts by recogniser code, and a summary of how the run ended.

import { ServiceError } from './errors';

export interface SpeechTranscript {
  text: string;
  /** True when every result of the run is final. */
  isFinal: boolean;
}

export interface SpeechRecognitionEndSummary {
  elapsedMs: number;
  hadResult: boolean;
  manuallyStopped: boolean;
  failed: boolean;
}

export interface SpeechRecognitionSessionOptions {
  locale?: string;
  onStart?: () => void;
  onTranscript: (transcript: SpeechTranscript) => void;
  onError?: (error: ServiceError) => void;
  onEnd?: (summary: SpeechRecognitionEndSummary) => void;
}

export interface SpeechRecognitionSession {
  stop(): void;
  abort(): void;
}

/** The brand's Chinese name; recognisers often hear a homophone of its second or third character. */
export const BRAND_CHINESE_NAME = '尼芙拉';
/** Misheard forms of the brand name, replaced in every transcript (a setting, extend as heard). */
export const MISHEARD_BRAND_NAMES: readonly string[] = Object.freeze([
  '尼夫拉', '尼扶拉', '尼福拉', '尼服拉', '尼弗拉', '尼浮拉', '尼芙啦', '尼芙腊', '尼芙蜡', '尼芙辣', '尼夫啦', '尼弗啦',
]);

// The recogniser as the standard describes it, reduced to what a session uses.
interface RecognitionAlternative {
  readonly transcript: string;
}
interface RecognitionResult {
  readonly isFinal: boolean;
  readonly length: number;
  readonly [index: number]: RecognitionAlternative;
}
interface RecognitionResultEvent {
  readonly results: { readonly length: number; readonly [index: number]: RecognitionResult };
}
interface RecognitionErrorEvent {
  readonly error?: string;
  readonly message?: string;
}
export interface WebSpeechRecognition {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  maxAlternatives: number;
  onstart: (() => void) | null;
  onresult: ((event: RecognitionResultEvent) => void) | null;
  onerror: ((event: RecognitionErrorEvent) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}
type RecognitionConstructor = new () => WebSpeechRecognition;

function recognitionConstructor(): RecognitionConstructor | null {
  const scope = globalThis as { SpeechRecognition?: unknown; webkitSpeechRecognition?: unknown };
  const found = scope.SpeechRecognition ?? scope.webkitSpeechRecognition;
  return typeof found === 'function' ? (found as RecognitionConstructor) : null;
}

export function isSpeechRecognitionSupported(): boolean {
  return recognitionConstructor() !== null;
}

const ERROR_TEXTS: Readonly<Record<string, readonly [string, boolean]>> = Object.freeze({
  'not-allowed': ['语音识别权限未开启，请允许 NIVRA 尼芙拉使用麦克风和语音识别。', false],
  'service-not-allowed': ['系统语音识别服务未开启，请在系统设置中启用听写后重试。', false],
  'audio-capture': ['没有找到可用麦克风，或麦克风正被其他应用占用。', true],
  network: ['系统语音识别服务暂时无法连接，请检查网络后重试。', true],
  'no-speech': ['没有检测到清晰语音，请靠近麦克风后重新说出问题。', true],
  'language-not-supported': ['当前系统没有可用的中文语音识别服务。', false],
  'phrases-not-supported': ['当前系统的语音识别组件不兼容，请更新系统后重试。', false],
  'bad-grammar': ['当前系统的语音识别组件不兼容，请更新系统后重试。', false],
  aborted: ['', false],
});
const UNKNOWN_ERROR = '语音识别未能启动，请检查系统麦克风与听写设置后重试。';

/** The user text for a recogniser error code; "" for "aborted", which is never reported. */
export function speechRecognitionErrorMessage(code: string | null | undefined): string {
  return (code ? ERROR_TEXTS[code]?.[0] : undefined) ?? UNKNOWN_ERROR;
}

function speechError(code: string | undefined, message: string | undefined): ServiceError {
  const retryable = code ? (ERROR_TEXTS[code]?.[1] ?? false) : false;
  return new ServiceError(code || 'speech_recognition_failed', speechRecognitionErrorMessage(code), {
    retryable,
    cause: message ? new Error(message) : undefined,
  });
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Collapses white space, trims and puts the brand name right. */
export function normalizeTranscript(text: string, misheard: readonly string[] = MISHEARD_BRAND_NAMES): string {
  let normalized = text.replace(/\s+/g, ' ').trim();
  if (misheard.length > 0) normalized = normalized.replace(new RegExp(misheard.map(escapeRegExp).join('|'), 'g'), BRAND_CHINESE_NAME);
  return normalized;
}

function transcriptOf(event: RecognitionResultEvent): SpeechTranscript {
  const parts: string[] = [];
  let isFinal = true;
  for (let i = 0; i < event.results.length; i += 1) {
    const result = event.results[i];
    if (!result) continue;
    if (!result.isFinal) isFinal = false;
    const text = normalizeTranscript(result.length > 0 ? (result[0]?.transcript ?? '') : '');
    if (text !== '') parts.push(text);
  }
  return { text: normalizeTranscript(parts.join(' ')), isFinal };
}

export function startSpeechRecognition(options: SpeechRecognitionSessionOptions): SpeechRecognitionSession {
  const Recognition = recognitionConstructor();
  if (!Recognition) throw new ServiceError('speech_recognition_unsupported', '当前系统 WebView 不支持语音识别。');

  const recognition = new Recognition();
  recognition.lang = options.locale?.trim() || 'zh-CN';
  recognition.continuous = false;
  recognition.interimResults = true;
  recognition.maxAlternatives = 1;

  const startedAt = Date.now();
  let hadResult = false;
  let manuallyStopped = false;
  let failed = false;
  let ended = false;

  const detach = () => {
    recognition.onstart = null;
    recognition.onresult = null;
    recognition.onerror = null;
    recognition.onend = null;
  };

  recognition.onstart = () => options.onStart?.();
  recognition.onresult = (event) => {
    const transcript = transcriptOf(event);
    if (transcript.text === '') return;
    hadResult = true;
    options.onTranscript(transcript);
  };
  recognition.onerror = (event) => {
    const code = event.error;
    if (code === 'aborted' && manuallyStopped) return;
    failed = true;
    const error = speechError(code, event.message);
    if (error.message !== '') options.onError?.(error);
  };
  recognition.onend = () => {
    if (ended) return;
    ended = true;
    detach();
    options.onEnd?.({ elapsedMs: Math.max(0, Date.now() - startedAt), hadResult, manuallyStopped, failed });
  };

  try {
    recognition.start();
  } catch (error) {
    detach();
    throw new ServiceError('speech_recognition_start_failed', '语音识别未能启动，请稍后重试。', { cause: error });
  }

  return {
    stop() {
      if (ended) return;
      manuallyStopped = true;
      try {
        recognition.stop();
      } catch {
        // The end event still comes and stays the final word.
      }
    },
    abort() {
      if (ended) return;
      manuallyStopped = true;
      try {
        recognition.abort();
      } catch {
        detach();
      }
    },
  };
}
