// The event-stream reader of knowledge answers: text in (as decoded from the body, in pieces of
// any size), knowledge events out, as soon as each event is complete. Line ends may be "\n",
// "\r\n" or a lone "\r", as the server-sent events format allows.

import { ServiceError } from './errors';
import { decodeKnowledgeAnswer, type KnowledgeAnswer } from './knowledgeAnswer';
import { isJsonObject, rawStringValue, stringValue, type JsonObject } from './validation';

export type KnowledgeStreamEvent =
  | { type: 'metadata'; requestId?: string; status?: string }
  | { type: 'progress'; stage: string; message?: string }
  | { type: 'delta'; delta: string }
  | { type: 'completed'; answer: KnowledgeAnswer };

/** Longest line, and longest data of one event, in UTF-8 bytes. */
export const KNOWLEDGE_STREAM_LINE_LIMIT = 512 * 1024;
export const KNOWLEDGE_EVENT_DATA_LIMIT = 512 * 1024;
const EVENT_NAME_LIMIT = 128;
const ERROR_MESSAGE_LIMIT = 2_048;

const KNOWN_EVENT_NAMES: readonly string[] = ['delta', 'message', 'progress', 'metadata', 'completed', 'error'];
const KNOWN_EVENTS = new Set(KNOWN_EVENT_NAMES);

/**
 * UTF-8 length of `text`. Each half of a surrogate pair counts 2, so a pair counts its 4 bytes
 * even when the two halves arrive in different pieces.
 */
export function utf8ByteLength(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    bytes += unit < 0x800 || (unit >= 0xd800 && unit <= 0xdfff) ? 1 : 2;
  }
  return bytes;
}

/** UTF-8 length, counted only when the text could be longer than `limit` at all. */
function exceedsUtf8(text: string, limit: number): boolean {
  return text.length > limit || (text.length * 3 > limit && utf8ByteLength(text) > limit);
}

const lineTooLong = () => new ServiceError('response_too_large', '流式响应单行过长');
const malformed = (message: string, retryable = false) => new ServiceError('malformed_stream', message, { retryable });

/** A UTF-16 unit is at most 3 UTF-8 bytes (a surrogate pair's 4 bytes count 2 per half). */
const MAX_BYTES_PER_UNIT = 3;

/**
 * The payload a text delta is almost always sent as, `{"delta":"…"}` with a string free of
 * escapes, quotes and control characters: its text is the part between the quotes, exactly what
 * `JSON.parse` would give, without building an object per event. Anything else is parsed in full.
 * Checked in place in the line's text, so a plain delta costs one copy (its text).
 */
const PLAIN_DELTA_PREFIX = '{"delta":"';
const PLAIN_DELTA_SUFFIX = '"}';

/**
 * Whether `word` stands in `text` at `at`: `startsWith` with a position, unit by unit, which the
 * engine's compiler keeps in line instead of calling out for every line.
 */
function hasAt(text: string, at: number, word: string): boolean {
  for (let i = 0; i < word.length; i += 1) if (text.charCodeAt(at + i) !== word.charCodeAt(i)) return false;
  return true;
}

function isPlainDelta(text: string, start: number, end: number): boolean {
  const first = start + PLAIN_DELTA_PREFIX.length;
  const last = end - PLAIN_DELTA_SUFFIX.length;
  if (last < first || !hasAt(text, start, PLAIN_DELTA_PREFIX) || !hasAt(text, last, PLAIN_DELTA_SUFFIX)) return false;
  for (let i = first; i < last; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x20 || unit === 0x22 || unit === 0x5c) return false;
  }
  return true;
}

/**
 * Whole delta events as servers write them, `event: delta`, one plain delta data line and the
 * empty line, each ended by "\n", one after another: what reading their lines one by one gives.
 * One match checks a run of them (the engine's compiled matcher walks it far faster than a call
 * per event), and as a plain delta holds no '"', each text then ends at the first '"' after its
 * start.
 */
const PLAIN_DELTA_EVENTS = /(?:event: delta\ndata: \{"delta":"[^"\\\u0000-\u001f]*"\}\n\n)*/y;
const PLAIN_DELTA_EVENT_HEAD = 'event: delta\ndata: {"delta":"'.length;
const PLAIN_DELTA_EVENT_TAIL = '"}\n\n'.length;

/**
 * Reads the plain delta events that follow one another from `start` (a line start with no event
 * pending) and returns where they end. An event too large to be certainly within the limits is
 * left to the line-by-line reading, which counts it exactly.
 */
function plainDeltaEvents(text: string, start: number, events: KnowledgeStreamEvent[]): number {
  PLAIN_DELTA_EVENTS.lastIndex = start;
  if (!PLAIN_DELTA_EVENTS.test(text)) return start;
  const end = PLAIN_DELTA_EVENTS.lastIndex;
  while (start < end) {
    const deltaStart = start + PLAIN_DELTA_EVENT_HEAD;
    const deltaEnd = text.indexOf('"', deltaStart);
    const next = deltaEnd + PLAIN_DELTA_EVENT_TAIL;
    if ((next - start) * MAX_BYTES_PER_UNIT > KNOWLEDGE_STREAM_LINE_LIMIT) break;
    if (deltaEnd > deltaStart) events.push({ type: 'delta', delta: text.slice(deltaStart, deltaEnd) });
    start = next;
  }
  return start;
}

/**
 * A line's text up to its end ("\n" or "\r") or the end of the piece: one sticky match finds the
 * line end without searching the rest of the piece for a "\r" that plain streams never send.
 */
const LINE_TEXT = /[^\n\r]*/y;

/** Longest unread rest kept for the next piece, in UTF-16 units (far below the line limit). */
const PENDING_TEXT_LIMIT = 1024;

/** A known event name in `text[start, end)`, without copying it out; null for any other. */
function knownEventName(text: string, start: number, end: number): string | null {
  for (let i = 0; i < KNOWN_EVENT_NAMES.length; i += 1) {
    const name = KNOWN_EVENT_NAMES[i] as string;
    if (end - start === name.length && hasAt(text, start, name)) return name;
  }
  return null;
}

function eventNameOf(value: string): string {
  if (exceedsUtf8(value, EVENT_NAME_LIMIT)) throw malformed('流式事件名称过长');
  return value;
}

export class KnowledgeSseParser {
  /**
   * Text not read yet: the start of an event, at a line start with nothing pending and nothing in
   * `partial` (at most `PENDING_TEXT_LIMIT` units, so no line in it can pass the line limit).
   */
  private pendingText = '';
  /** The current line's text received so far, in pieces (joined only when the line ends). */
  private partial: string[] = [];
  private partialBytes = 0;
  /** The last piece ended in "\r": a "\n" starting the next piece belongs to that line end. */
  private afterCarriageReturn = false;
  private firstLine = true;
  private eventName = '';
  /**
   * The pending event's first data line, kept in place as `dataText[dataStart, dataEnd)` (no copy
   * until the event is dispatched); further lines, when an event has more than one, in `dataLines`.
   */
  private dataText: string | null = null;
  private dataStart = 0;
  private dataEnd = 0;
  private dataLines: string[] = [];
  /**
   * The pending event's data size: an upper bound (3 bytes per UTF-16 unit) while that bound is
   * within the limit, so ordinary events never count their bytes; exact once it is not.
   */
  private dataBytes = 0;
  private dataBytesExact = false;
  private sawCompleted = false;

  /** Consumes `text` and returns the events it completes. */
  feed(text: string): KnowledgeStreamEvent[] {
    const events: KnowledgeStreamEvent[] = [];
    if (text.length === 0) return events;
    const pending = this.pendingText;
    if (pending === '') {
      this.read(text, 0, events, true);
      return events;
    }
    // Only the pending text and this piece's first event are joined, not the whole piece.
    this.pendingText = '';
    let firstEventEnd = 1;
    if (pending.charCodeAt(pending.length - 1) !== 0x0a || text.charCodeAt(0) !== 0x0a) {
      const blank = text.indexOf('\n\n');
      firstEventEnd = blank === -1 ? -1 : blank + 2;
    }
    if (firstEventEnd === -1) {
      this.read(pending + text, 0, events, true);
    } else {
      this.read(pending + text.slice(0, firstEventEnd), 0, events, false);
      this.read(text, firstEventEnd, events, true);
    }
    return events;
  }

  /** Ends the stream: a last unterminated line is consumed and the pending event dispatched. */
  finish(): KnowledgeStreamEvent[] {
    const events: KnowledgeStreamEvent[] = [];
    if (this.pendingText !== '') {
      const pending = this.pendingText;
      this.pendingText = '';
      this.read(pending, 0, events, false);
    }
    if (this.partial.length > 0) {
      const line = this.joinPartial('');
      this.line(line, 0, line.length, events);
    }
    this.dispatch(events);
    if (!this.sawCompleted) throw malformed('流式响应未完整结束', true);
    return events;
  }

  /**
   * Reads `text` from `start`. With `mayDefer`, a short rest that starts a new event and cannot
   * complete one yet (no empty line, no "\r") is kept as it is, to be read with the next piece's
   * first event: the event cut by the piece's end then goes through the whole-event match like
   * the others instead of line by line.
   */
  private read(text: string, start: number, events: KnowledgeStreamEvent[], mayDefer: boolean): void {
    if (this.afterCarriageReturn && start < text.length) {
      this.afterCarriageReturn = false;
      if (text.charCodeAt(start) === 0x0a) start += 1;
    }
    for (;;) {
      if (this.partial.length === 0 && this.eventName === '' && this.dataText === null && !this.firstLine) {
        start = plainDeltaEvents(text, start, events);
        if (
          mayDefer &&
          text.length - start <= PENDING_TEXT_LIMIT &&
          text.indexOf('\n\n', start) === -1 &&
          text.indexOf('\r', start) === -1
        ) {
          if (start < text.length) this.pendingText = start === 0 ? text : text.slice(start);
          return;
        }
      }
      LINE_TEXT.lastIndex = start;
      LINE_TEXT.test(text);
      const end = LINE_TEXT.lastIndex;
      if (end === text.length) break;
      if (this.partial.length > 0) {
        const line = this.joinPartial(text.slice(start, end));
        this.line(line, 0, line.length, events);
      } else {
        this.line(text, start, end, events);
      }
      start = end + 1;
      if (text.charCodeAt(end) === 0x0d) {
        if (start === text.length) this.afterCarriageReturn = true;
        else if (text.charCodeAt(start) === 0x0a) start += 1;
      }
    }

    if (start < text.length) {
      const rest = start === 0 ? text : text.slice(start);
      this.partialBytes += utf8ByteLength(rest);
      if (this.partialBytes > KNOWLEDGE_STREAM_LINE_LIMIT) throw lineTooLong();
      this.partial.push(rest);
    }
  }

  private joinPartial(tail: string): string {
    this.partial.push(tail);
    const line = this.partial.join('');
    this.partial = [];
    this.partialBytes = 0;
    return line;
  }

  /** The line `text[start, end)`, read in place: only a data or event value is copied out. */
  private line(text: string, start: number, end: number, events: KnowledgeStreamEvent[]): void {
    if ((end - start) * MAX_BYTES_PER_UNIT > KNOWLEDGE_STREAM_LINE_LIMIT && exceedsUtf8(text.slice(start, end), KNOWLEDGE_STREAM_LINE_LIMIT)) {
      throw lineTooLong();
    }
    if (this.firstLine) {
      this.firstLine = false;
      if (text.charCodeAt(start) === 0xfeff) start += 1;
    }
    if (start === end) {
      this.dispatch(events);
      return;
    }
    if (text.charCodeAt(start) === 0x3a) return; // ":" comment, a heartbeat
    let colon = text.indexOf(':', start);
    if (colon === -1 || colon > end) colon = end;
    let valueStart = colon + 1;
    if (valueStart < end && text.charCodeAt(valueStart) === 0x20) valueStart += 1;
    if (valueStart > end) valueStart = end;

    if (colon - start === 4 && hasAt(text, start, 'data')) {
      this.addDataLine(text, valueStart, end);
    } else if (colon - start === 5 && hasAt(text, start, 'event')) {
      this.eventName = knownEventName(text, valueStart, end) ?? eventNameOf(text.slice(valueStart, end));
    }
  }

  private addDataLine(text: string, start: number, end: number): void {
    if (this.dataText === null) {
      this.addDataBytes(end - start, text, start, end);
      this.dataText = text;
      this.dataStart = start;
      this.dataEnd = end;
      return;
    }
    const value = text.slice(start, end);
    this.addDataBytes(value.length, value, 0, value.length);
    this.dataLines.push(value);
  }

  /**
   * Adds a data line `text[start, end)` of `units` UTF-16 units (its UTF-8 length plus the "\n"
   * that joins it) to the event's size.
   */
  private addDataBytes(units: number, text: string, start: number, end: number): void {
    if (!this.dataBytesExact) {
      this.dataBytes += units * MAX_BYTES_PER_UNIT + 1;
      if (this.dataBytes <= KNOWLEDGE_EVENT_DATA_LIMIT) return;
      // The bound passed the limit: count the lines so far exactly, once, and go on exactly.
      this.dataBytesExact = true;
      this.dataBytes = 0;
      if (this.dataText !== null) this.dataBytes += utf8ByteLength(this.dataText.slice(this.dataStart, this.dataEnd)) + 1;
      for (const line of this.dataLines) this.dataBytes += utf8ByteLength(line) + 1;
    }
    this.dataBytes += utf8ByteLength(start === 0 && end === text.length ? text : text.slice(start, end)) + 1;
    if (this.dataBytes > KNOWLEDGE_EVENT_DATA_LIMIT) throw new ServiceError('response_too_large', '流式事件内容过长');
  }

  private dispatch(events: KnowledgeStreamEvent[]): void {
    const name = this.eventName || 'message';
    const text = this.dataText;
    const start = this.dataStart;
    const end = this.dataEnd;
    const moreLines = this.dataLines;
    this.eventName = '';
    this.dataText = null;
    if (moreLines.length > 0) this.dataLines = [];
    this.dataBytes = 0;
    this.dataBytesExact = false;
    if (text === null || !KNOWN_EVENTS.has(name)) return;
    if (moreLines.length === 0 && (name === 'delta' || name === 'message') && isPlainDelta(text, start, end)) {
      if (end - start > PLAIN_DELTA_PREFIX.length + 2) events.push({ type: 'delta', delta: text.slice(start + PLAIN_DELTA_PREFIX.length, end - 2) });
      return;
    }
    const first = text.slice(start, end);
    const payload = moreLines.length === 0 ? first : `${first}\n${moreLines.join('\n')}`;
    if (payload === '[DONE]') return;

    let parsed: unknown;
    try {
      parsed = JSON.parse(payload);
    } catch (error) {
      throw new ServiceError('malformed_stream', '流式响应格式无效', { cause: error });
    }
    if (!isJsonObject(parsed)) throw malformed('流式事件格式无效');
    const event = this.decodeEvent(name, parsed);
    if (event) events.push(event);
  }

  private decodeEvent(name: string, data: JsonObject): KnowledgeStreamEvent | null {
    switch (name) {
      case 'metadata': {
        const event: KnowledgeStreamEvent = { type: 'metadata' };
        const requestId = stringValue(data.requestId, 'requestId', { optional: true, maxLength: 256, allowEmpty: true });
        const status = stringValue(data.status, 'status', { optional: true, maxLength: 128, allowEmpty: true });
        if (requestId) event.requestId = requestId;
        if (status) event.status = status;
        return event;
      }
      case 'progress': {
        const event: KnowledgeStreamEvent = { type: 'progress', stage: stringValue(data.stage, 'stage', { maxLength: 128 }) };
        const message = stringValue(data.message, 'message', { optional: true, maxLength: 2_048, allowEmpty: true });
        if (message) event.message = message;
        return event;
      }
      case 'delta':
      case 'message': {
        const delta = rawStringValue(data.delta, 'delta', { maxLength: KNOWLEDGE_EVENT_DATA_LIMIT });
        return delta === '' ? null : { type: 'delta', delta };
      }
      case 'completed': {
        const answer = decodeKnowledgeAnswer(data);
        this.sawCompleted = true;
        return { type: 'completed', answer };
      }
      default:
        throw remoteError(data);
    }
  }
}

/** The failure a server "error" event reports; its message is shown as the server wrote it. */
function remoteError(data: JsonObject): ServiceError {
  const code = typeof data.code === 'string' && data.code.trim() !== '' ? data.code : 'remote_error';
  const message = rawStringValue(data.message, 'message', { maxLength: ERROR_MESSAGE_LIMIT });
  const retryAfter = data.retryAfterSeconds;
  return new ServiceError(code, message, {
    retryable: data.retryable === true,
    retryAfterSeconds: typeof retryAfter === 'number' && Number.isFinite(retryAfter) && retryAfter >= 0 ? retryAfter : undefined,
  });
}
