// Dictating a question: one recognition run at a time, its transcript written into the input
// after what was typed before, stopped by the button or after a minute, with Chinese hints
// when the run fails or hears nothing.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ServiceError } from '../../services/errors';
import { startSpeechRecognition, type SpeechRecognitionSession } from '../../services/speechRecognition';

export const DICTATION_LIMIT_MS = 60_000;
/** A run that ends sooner without a result did not really start. */
export const DICTATION_QUICK_END_MS = 1_200;
export const DICTATION_NOT_STARTED_TEXT = '系统语音识别服务没有成功启动，请检查听写与语音识别设置。';
export const DICTATION_NOTHING_HEARD_TEXT = '没有识别到有效内容，请重新点击麦克风并完整说出问题。';
const START_FAILED_TEXT = '语音识别未能启动，请稍后重试。';
const SETTINGS_CODES = new Set(['not-allowed', 'service-not-allowed']);

export interface DictationError {
  text: string;
  /** The fix lies in the system's dictation or microphone settings. */
  needsSettings: boolean;
}

export interface Dictation {
  starting: boolean;
  listening: boolean;
  error: DictationError | null;
  toggle(): void;
  clearError(): void;
}

export interface DictationOptions {
  enabled: boolean;
  /** The input text now (read when a run begins). */
  currentInput: () => string;
  setInput: (text: string) => void;
  /** Called when a run is over, to return the focus to the input. */
  onFinished: () => void;
}

export function useDictation({ enabled, currentInput, setInput, onFinished }: DictationOptions): Dictation {
  const [starting, setStarting] = useState(false);
  const [listening, setListening] = useState(false);
  const [error, setError] = useState<DictationError | null>(null);
  const runRef = useRef<SpeechRecognitionSession | null>(null);
  const attemptRef = useRef(0);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  /** Starting or listening, for the button: pressing it then stops the run. */
  const busyRef = useRef(false);
  const callbacks = useRef({ currentInput, setInput, onFinished });
  callbacks.current = { currentInput, setInput, onFinished };

  const clearTimer = () => {
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = null;
  };

  /** Ends any run without its callbacks having a say any more. */
  const abandon = useCallback(() => {
    attemptRef.current += 1;
    clearTimer();
    const run = runRef.current;
    runRef.current = null;
    busyRef.current = false;
    run?.abort();
  }, []);

  useEffect(() => {
    if (enabled) return;
    abandon();
    setStarting(false);
    setListening(false);
    setError(null);
  }, [enabled, abandon]);

  useEffect(() => abandon, [abandon]);

  const toggle = useCallback(() => {
    if (busyRef.current) {
      runRef.current?.stop();
      return;
    }
    setError(null);
    // A run that failed may not have ended yet: it is dropped, its callbacks no longer count.
    abandon();
    const attempt = attemptRef.current;
    const current = () => attempt === attemptRef.current;
    const baseline = callbacks.current.currentInput().trim();
    busyRef.current = true;
    setStarting(true);

    try {
      runRef.current = startSpeechRecognition({
        locale: 'zh-CN',
        onStart: () => {
          if (!current()) return;
          setStarting(false);
          setListening(true);
        },
        onTranscript: ({ text }) => {
          if (!current()) return;
          callbacks.current.setInput(baseline ? `${baseline} ${text}` : text);
        },
        onError: (failure) => {
          if (!current()) return;
          busyRef.current = false;
          setStarting(false);
          setListening(false);
          setError({ text: failure.message, needsSettings: SETTINGS_CODES.has(failure.code) });
        },
        onEnd: (summary) => {
          if (!current()) return;
          clearTimer();
          runRef.current = null;
          busyRef.current = false;
          setStarting(false);
          setListening(false);
          if (!summary.failed && !summary.hadResult) {
            setError(
              summary.elapsedMs < DICTATION_QUICK_END_MS && !summary.manuallyStopped
                ? { text: DICTATION_NOT_STARTED_TEXT, needsSettings: true }
                : { text: DICTATION_NOTHING_HEARD_TEXT, needsSettings: false },
            );
          }
          callbacks.current.onFinished();
        },
      });
      timerRef.current = setTimeout(() => {
        timerRef.current = null;
        if (current()) runRef.current?.stop();
      }, DICTATION_LIMIT_MS);
    } catch (failure) {
      busyRef.current = false;
      setStarting(false);
      const text = failure instanceof ServiceError && failure.message ? failure.message : START_FAILED_TEXT;
      setError({ text, needsSettings: true });
    }
  }, [abandon]);

  const clearError = useCallback(() => setError(null), []);

  return { starting, listening, error, toggle, clearError };
}
