// Checkers for decoded JSON. Every shape error becomes a `ServiceError` "bad_response" whose
// message names the field, so a page can show it as it stands.

import { ServiceError } from './errors';

/** A decoded JSON object. */
export type JsonObject = Record<string, unknown>;

const DEFAULT_MAXIMUM_LENGTH = 8_192;
const DEFAULT_MAXIMUM_ITEMS = 100_000;
const MAXIMUM_ITEM_LENGTH = 2_048;
const MAXIMUM_DATE_LENGTH = 128;

function badResponse(message: string, cause?: unknown): ServiceError {
  return new ServiceError('bad_response', message, cause === undefined ? {} : { cause });
}

const missing = (field: string) => badResponse(`响应字段 ${field} 缺失`);
const wrongType = (field: string) => badResponse(`响应字段 ${field} 类型无效`);

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function objectValue(value: unknown, message = '服务返回了无效数据'): JsonObject {
  if (!isJsonObject(value)) throw badResponse(message);
  return value;
}

export interface StringValueOptions {
  optional?: boolean;
  /** Longest accepted text, after trimming; 8,192 unless given. */
  maxLength?: number;
  allowEmpty?: boolean;
}

/** A trimmed text; undefined only when optional and missing (undefined or null). */
export function stringValue(value: unknown, field: string, options: StringValueOptions & { optional: true }): string | undefined;
export function stringValue(value: unknown, field: string, options?: StringValueOptions): string;
export function stringValue(value: unknown, field: string, options: StringValueOptions = {}): string | undefined {
  if (value === undefined || value === null) {
    if (options.optional) return undefined;
    throw missing(field);
  }
  if (typeof value !== 'string') throw wrongType(field);
  const text = value.trim();
  if (text === '' && !options.allowEmpty) throw badResponse(`响应字段 ${field} 为空`);
  if (text.length > (options.maxLength ?? DEFAULT_MAXIMUM_LENGTH)) throw badResponse(`响应字段 ${field} 超出长度限制`);
  return text;
}

export interface RawStringValueOptions {
  optional?: boolean;
  maxLength?: number;
}

/** A text exactly as sent (not trimmed, may be empty). */
export function rawStringValue(value: unknown, field: string, options: RawStringValueOptions & { optional: true }): string | undefined;
export function rawStringValue(value: unknown, field: string, options?: RawStringValueOptions): string;
export function rawStringValue(value: unknown, field: string, options: RawStringValueOptions = {}): string | undefined {
  if (value === undefined || value === null) {
    if (options.optional) return undefined;
    throw missing(field);
  }
  if (typeof value !== 'string') throw wrongType(field);
  if (value.length > (options.maxLength ?? DEFAULT_MAXIMUM_LENGTH)) throw badResponse(`响应字段 ${field} 超出长度限制`);
  return value;
}

export interface NumberValueOptions {
  optional?: boolean;
  integer?: boolean;
  /** Inclusive. */
  minimum?: number;
  /** Inclusive. */
  maximum?: number;
}

/** A finite number within the given bounds. */
export function numberValue(value: unknown, field: string, options: NumberValueOptions & { optional: true }): number | undefined;
export function numberValue(value: unknown, field: string, options?: NumberValueOptions): number;
export function numberValue(value: unknown, field: string, options: NumberValueOptions = {}): number | undefined {
  if (value === undefined || value === null) {
    if (options.optional) return undefined;
    throw missing(field);
  }
  const valid =
    typeof value === 'number' &&
    Number.isFinite(value) &&
    (!options.integer || Number.isInteger(value)) &&
    (options.minimum === undefined || value >= options.minimum) &&
    (options.maximum === undefined || value <= options.maximum);
  if (!valid) throw badResponse(`响应字段 ${field} 数值无效`);
  return value;
}

export function booleanValue(value: unknown, field: string, optional: true): boolean | undefined;
export function booleanValue(value: unknown, field: string, optional?: false): boolean;
export function booleanValue(value: unknown, field: string, optional = false): boolean | undefined {
  if (value === undefined || value === null) {
    if (optional) return undefined;
    throw missing(field);
  }
  if (typeof value !== 'boolean') throw wrongType(field);
  return value;
}

export function arrayValue(value: unknown, field: string): unknown[] {
  if (!Array.isArray(value)) throw wrongType(field);
  return value;
}

export interface StringArrayValueOptions {
  /** A missing list reads as an empty one. */
  optional?: boolean;
  /** 100,000 unless given. */
  maximumItems?: number;
}

/** A list of trimmed, non-empty texts of at most 2,048 characters each. */
export function stringArrayValue(value: unknown, field: string, options: StringArrayValueOptions = {}): string[] {
  if (value === undefined || value === null) {
    if (options.optional) return [];
    throw missing(field);
  }
  const items = arrayValue(value, field);
  if (items.length > (options.maximumItems ?? DEFAULT_MAXIMUM_ITEMS)) throw badResponse(`响应字段 ${field} 项目过多`);
  return items.map((item, index) => stringValue(item, `${field}[${index}]`, { maxLength: MAXIMUM_ITEM_LENGTH }));
}

/** A date text of at most 128 characters that the date parser accepts. */
export function parseIsoDate(value: unknown, field: string): Date {
  const text = stringValue(value, field, { maxLength: MAXIMUM_DATE_LENGTH });
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) throw badResponse(`响应字段 ${field} 日期无效`);
  return date;
}

export function parseJson(text: string, message = '服务返回了无效 JSON'): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch (error) {
    throw badResponse(message, error);
  }
}
