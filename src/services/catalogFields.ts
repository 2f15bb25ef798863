// Field checkers for the large catalogues. They give the same results and messages as the JSON
// checkers of `validation`, but build a field's name ("items[12].title") only when the field is
// wrong: a catalogue holds tens of thousands of entries with a dozen members each.

import { ServiceError } from './errors';

function field(list: string, index: number, member: string): string {
  return `${list}[${index}].${member}`;
}

function fieldError(list: string, index: number, member: string, problem: string): ServiceError {
  return new ServiceError('bad_response', `响应字段 ${field(list, index, member)} ${problem}`);
}

/**
 * A trimmed text of at most `maxLength` characters; empty only when allowed. With `optional`,
 * a missing member (undefined or null) reads as undefined.
 */
export function entryText(value: unknown, list: string, index: number, member: string, maxLength: number, allowEmpty: boolean): string;
export function entryText(value: unknown, list: string, index: number, member: string, maxLength: number, allowEmpty: boolean, optional: true): string | undefined;
export function entryText(value: unknown, list: string, index: number, member: string, maxLength: number, allowEmpty: boolean, optional = false): string | undefined {
  if (typeof value !== 'string') {
    if (value === undefined || value === null) {
      if (optional) return undefined;
      throw fieldError(list, index, member, '缺失');
    }
    throw fieldError(list, index, member, '类型无效');
  }
  const text = value.trim();
  if (text === '' && !allowEmpty) throw fieldError(list, index, member, '为空');
  if (text.length > maxLength) throw fieldError(list, index, member, '超出长度限制');
  return text;
}

/** A text exactly as sent (not trimmed, may be empty). */
export function entryRawText(value: unknown, list: string, index: number, member: string, maxLength: number): string {
  if (typeof value !== 'string') {
    throw fieldError(list, index, member, value === undefined || value === null ? '缺失' : '类型无效');
  }
  if (value.length > maxLength) throw fieldError(list, index, member, '超出长度限制');
  return value;
}

/** An integer within the inclusive bounds. */
export function entryInteger(value: unknown, list: string, index: number, member: string, minimum: number, maximum: number): number {
  if (typeof value === 'number' && Number.isInteger(value) && value >= minimum && value <= maximum) return value;
  throw fieldError(list, index, member, value === undefined || value === null ? '缺失' : '数值无效');
}

export function entryBoolean(value: unknown, list: string, index: number, member: string): boolean {
  if (typeof value === 'boolean') return value;
  throw fieldError(list, index, member, value === undefined || value === null ? '缺失' : '类型无效');
}

/** A list of at most `maximumItems` trimmed non-empty texts of at most `maxLength` characters each. */
export function entryTextList(value: unknown, list: string, index: number, member: string, maximumItems: number, maxLength: number): string[] {
  if (!Array.isArray(value)) throw fieldError(list, index, member, value === undefined || value === null ? '缺失' : '类型无效');
  if (value.length > maximumItems) throw fieldError(list, index, member, '项目过多');
  const texts = new Array<string>(value.length);
  for (let position = 0; position < value.length; position += 1) {
    const item: unknown = value[position];
    if (typeof item === 'string') {
      const text = item.trim();
      if (text !== '' && text.length <= maxLength) {
        texts[position] = text;
        continue;
      }
    }
    // The slow path only for a wrong item, to name it.
    entryText(item, list, index, `${member}[${position}]`, maxLength, false);
  }
  return texts;
}
