// A speech recogniser that behaves like the web's standard one: start() once (a second start
// throws InvalidStateError), events through on* handlers, stop() delivers pending results then
// "end", abort() fires an "aborted" error then "end". Tests drive it with `hear`, `fail`, `end`.

import { vi } from 'vitest';

export class FakeSpeechRecognition {
  static instances: FakeSpeechRecognition[] = [];
  static failStart = false;

  lang = '';
  continuous = true;
  interimResults = false;
  maxAlternatives = 0;
  onstart: (() => void) | null = null;
  onresult: ((event: unknown) => void) | null = null;
  onerror: ((event: { error: string; message: string }) => void) | null = null;
  onend: (() => void) | null = null;
  started = false;
  private finished = false;
  private readonly results: Array<{ transcript: string; isFinal: boolean }> = [];

  constructor() {
    FakeSpeechRecognition.instances.push(this);
  }

  static install(): void {
    FakeSpeechRecognition.instances = [];
    FakeSpeechRecognition.failStart = false;
    vi.stubGlobal('SpeechRecognition', undefined);
    vi.stubGlobal('webkitSpeechRecognition', FakeSpeechRecognition);
  }

  static latest(): FakeSpeechRecognition {
    const instance = FakeSpeechRecognition.instances.at(-1);
    if (!instance) throw new Error('no recogniser was created');
    return instance;
  }

  start(): void {
    if (FakeSpeechRecognition.failStart) throw new DOMException('busy', 'NotAllowedError');
    if (this.started) throw new DOMException('already started', 'InvalidStateError');
    this.started = true;
    queueMicrotask(() => this.onstart?.());
  }

  stop(): void {
    if (this.finished) return;
    queueMicrotask(() => this.end());
  }

  abort(): void {
    if (this.finished) return;
    queueMicrotask(() => {
      this.fail('aborted');
      this.end();
    });
  }

  /** A result event: the new result (or a replacement of the last interim one) and all before. */
  hear(transcript: string, isFinal = false, replaceLast = false): void {
    if (replaceLast) this.results.pop();
    this.results.push({ transcript, isFinal });
    const results = this.results.map((item) => Object.assign([{ transcript: item.transcript, confidence: 0.9 }], { isFinal: item.isFinal }));
    this.onresult?.({ resultIndex: this.results.length - 1, results });
  }

  fail(error: string, message = ''): void {
    this.onerror?.({ error, message });
  }

  end(): void {
    if (this.finished) return;
    this.finished = true;
    this.onend?.();
  }
}
