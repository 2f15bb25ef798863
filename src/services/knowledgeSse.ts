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

const KNOWN_EVENTS = new Set(['metadata', 'progress', 'delta', 'message', 'completed', 'error']);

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
 */
const PLAIN_DELTA = /^\{"delta":"[^"\\\u0000-\u001f]*"\}$/;
const PLAIN_DELTA_PREFIX = 10; // {"delta":"

export class KnowledgeSseParser {
  /** The current line's text received so far, in pieces (joined only when the line ends). */
  private partial: string[] = [];
  private partialBytes = 0;
  /** The last piece ended in "\r": a "\n" starting the next piece belongs to that line end. */
  private afterCarriageReturn = false;
  private firstLine = true;
  private eventName = '';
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
    let start = 0;
    if (this.afterCarriageReturn) {
      this.afterCarriageReturn = false;
      if (text.charCodeAt(0) === 0x0a) start = 1;
    }

    let nextLf = text.indexOf('\n', start);
    let nextCr = text.indexOf('\r', start);
    while (nextLf !== -1 || nextCr !== -1) {
      const end = nextCr === -1 || (nextLf !== -1 && nextLf < nextCr) ? nextLf : nextCr;
      if (this.partial.length > 0) {
        const line = this.joinPartial(text.slice(start, end));
        this.line(line, 0, line.length, events);
      } else {
        this.line(text, start, end, events);
      }
      start = end + 1;
      if (end === nextCr) {
        if (start === text.length) this.afterCarriageReturn = true;
        else if (text.charCodeAt(start) === 0x0a) start += 1;
      }
      if (nextLf !== -1 && nextLf < start) nextLf = text.indexOf('\n', start);
      if (nextCr !== -1 && nextCr < start) nextCr = text.indexOf('\r', start);
    }

    if (start < text.length) {
      const rest = start === 0 ? text : text.slice(start);
      this.partialBytes += utf8ByteLength(rest);
      if (this.partialBytes > KNOWLEDGE_STREAM_LINE_LIMIT) throw lineTooLong();
      this.partial.push(rest);
    }
    return events;
  }

  /** Ends the stream: a last unterminated line is consumed and the pending event dispatched. */
  finish(): KnowledgeStreamEvent[] {
    const events: KnowledgeStreamEvent[] = [];
    if (this.partial.length > 0) {
      const line = this.joinPartial('');
      this.line(line, 0, line.length, events);
    }
    this.dispatch(events);
    if (!this.sawCompleted) throw malformed('流式响应未完整结束', true);
    return events;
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

    if (colon - start === 4 && text.startsWith('data', start)) {
      const value = text.slice(valueStart, end);
      this.addDataBytes(value);
      this.dataLines.push(value);
    } else if (colon - start === 5 && text.startsWith('event', start)) {
      const value = text.slice(valueStart, end);
      if (exceedsUtf8(value, EVENT_NAME_LIMIT)) throw malformed('流式事件名称过长');
      this.eventName = value;
    }
  }

  /** Adds a data line (its UTF-8 length plus the "\n" that joins it) to the event's size. */
  private addDataBytes(value: string): void {
    if (!this.dataBytesExact) {
      this.dataBytes += value.length * MAX_BYTES_PER_UNIT + 1;
      if (this.dataBytes <= KNOWLEDGE_EVENT_DATA_LIMIT) return;
      // The bound passed the limit: count the lines so far exactly, once, and go on exactly.
      this.dataBytesExact = true;
      this.dataBytes = 0;
      for (const line of this.dataLines) this.dataBytes += utf8ByteLength(line) + 1;
    }
    this.dataBytes += utf8ByteLength(value) + 1;
    if (this.dataBytes > KNOWLEDGE_EVENT_DATA_LIMIT) throw new ServiceError('response_too_large', '流式事件内容过长');
  }

  private dispatch(events: KnowledgeStreamEvent[]): void {
    const name = this.eventName || 'message';
    const lines = this.dataLines;
    this.eventName = '';
    this.dataLines = [];
    this.dataBytes = 0;
    this.dataBytesExact = false;
    if (lines.length === 0) return;
    const payload = lines.length === 1 ? (lines[0] as string) : lines.join('\n');
    if (payload === '[DONE]' || !KNOWN_EVENTS.has(name)) return;
    if ((name === 'delta' || name === 'message') && PLAIN_DELTA.test(payload)) {
      if (payload.length > PLAIN_DELTA_PREFIX + 2) events.push({ type: 'delta', delta: payload.slice(PLAIN_DELTA_PREFIX, -2) });
      return;
    }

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
