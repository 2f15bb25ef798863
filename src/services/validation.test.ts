// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ServiceError } from './errors';
import {
  arrayValue,
  booleanValue,
  isJsonObject,
  numberValue,
  objectValue,
  parseIsoDate,
  parseJson,
  rawStringValue,
  stringArrayValue,
  stringValue,
} from './validation';

/** Runs `check` and returns the message of the "bad_response" error it raised. */
function failure(check: () => unknown): string {
  try {
    check();
  } catch (error) {
    expect(error).toBeInstanceOf(ServiceError);
    expect((error as ServiceError).code).toBe('bad_response');
    return (error as ServiceError).message;
  }
  throw new Error('the check passed');
}

describe('objects', () => {
  it.each([
    [{}, true],
    [{ a: 1 }, true],
    [[], false],
    [null, false],
    ['{}', false],
  ])('isJsonObject(%j) is %s', (value, expected) => {
    expect(isJsonObject(value)).toBe(expected);
  });

  it('objectValue returns the object or fails with the given or default message', () => {
    const value = { id: 'a' };
    expect(objectValue(value)).toBe(value);
    expect(failure(() => objectValue([]))).toBe('服务返回了无效数据');
    expect(failure(() => objectValue(null, '目录格式无效'))).toBe('目录格式无效');
  });
});

describe('stringValue', () => {
  it.each([
    ['  尼芙拉  ', {}, '尼芙拉'],
    ['   ', { allowEmpty: true }, ''],
    [undefined, { optional: true }, undefined],
    [null, { optional: true }, undefined],
    [` ${'x'.repeat(8_192)} `, {}, 'x'.repeat(8_192)],
    ['abc', { maxLength: 3 }, 'abc'],
  ])('accepts %j with %j', (value, options, expected) => {
    expect(stringValue(value, 'title', options)).toBe(expected);
  });

  it.each([
    [undefined, {}, '响应字段 title 缺失'],
    [null, {}, '响应字段 title 缺失'],
    [5, { optional: true }, '响应字段 title 类型无效'],
    [['a'], {}, '响应字段 title 类型无效'],
    [' \t\n ', {}, '响应字段 title 为空'],
    ['x'.repeat(8_193), {}, '响应字段 title 超出长度限制'],
    [' abcd ', { maxLength: 3 }, '响应字段 title 超出长度限制'],
  ])('refuses %j with %j: %s', (value, options, message) => {
    expect(failure(() => stringValue(value, 'title', options))).toBe(message);
  });
});

describe('rawStringValue', () => {
  it('keeps blanks and empty text, and applies the missing, type and length rules', () => {
    expect(rawStringValue('  a  ', 'delta')).toBe('  a  ');
    expect(rawStringValue('', 'delta')).toBe('');
    expect(rawStringValue(undefined, 'delta', { optional: true })).toBeUndefined();
    expect(failure(() => rawStringValue(null, 'delta'))).toBe('响应字段 delta 缺失');
    expect(failure(() => rawStringValue(1, 'delta'))).toBe('响应字段 delta 类型无效');
    expect(failure(() => rawStringValue(' '.repeat(8_193), 'delta'))).toBe('响应字段 delta 超出长度限制');
    expect(failure(() => rawStringValue('abcd', 'delta', { maxLength: 3 }))).toBe('响应字段 delta 超出长度限制');
  });
});

describe('numberValue', () => {
  it.each([
    [0, {}, 0],
    [-1.5, {}, -1.5],
    [10, { integer: true, minimum: 10, maximum: 10 }, 10],
    [undefined, { optional: true }, undefined],
  ])('accepts %j with %j', (value, options, expected) => {
    expect(numberValue(value, 'count', options)).toBe(expected);
  });

  it.each([
    [undefined, {}, '响应字段 count 缺失'],
    [null, {}, '响应字段 count 缺失'],
    ['5', {}, '响应字段 count 数值无效'],
    [Number.NaN, {}, '响应字段 count 数值无效'],
    [Number.POSITIVE_INFINITY, {}, '响应字段 count 数值无效'],
    [1.5, { integer: true }, '响应字段 count 数值无效'],
    [9, { minimum: 10 }, '响应字段 count 数值无效'],
    [11, { maximum: 10 }, '响应字段 count 数值无效'],
  ])('refuses %j with %j', (value, options, message) => {
    expect(failure(() => numberValue(value, 'count', options))).toBe(message);
  });
});

describe('booleanValue and arrayValue', () => {
  it('checks booleans', () => {
    expect(booleanValue(false, 'isListed')).toBe(false);
    expect(booleanValue(undefined, 'isListed', true)).toBeUndefined();
    expect(failure(() => booleanValue(undefined, 'isListed'))).toBe('响应字段 isListed 缺失');
    expect(failure(() => booleanValue('true', 'isListed', true))).toBe('响应字段 isListed 类型无效');
  });

  it('checks arrays', () => {
    const list = [1, 'a'];
    expect(arrayValue(list, 'items')).toBe(list);
    expect(failure(() => arrayValue({ length: 0 }, 'items'))).toBe('响应字段 items 类型无效');
    expect(failure(() => arrayValue(undefined, 'items'))).toBe('响应字段 items 类型无效');
  });
});

describe('stringArrayValue', () => {
  it('trims the items, and reads a missing optional list as empty', () => {
    expect(stringArrayValue([' a ', 'b'], 'roles')).toEqual(['a', 'b']);
    expect(stringArrayValue(undefined, 'roles', { optional: true })).toEqual([]);
    expect(stringArrayValue(['x'.repeat(2_048)], 'roles')).toHaveLength(1);
  });

  it.each([
    [undefined, {}, '响应字段 roles 缺失'],
    ['a,b', {}, '响应字段 roles 类型无效'],
    [['a', 'b', 'c'], { maximumItems: 2 }, '响应字段 roles 项目过多'],
    [['a', 7], {}, '响应字段 roles[1] 类型无效'],
    [['a', null], {}, '响应字段 roles[1] 缺失'],
    [['a', ' '], {}, '响应字段 roles[1] 为空'],
    [['x'.repeat(2_049)], {}, '响应字段 roles[0] 超出长度限制'],
  ])('refuses %j with %j', (value, options, message) => {
    expect(failure(() => stringArrayValue(value, 'roles', options))).toBe(message);
  });

  it('allows 100,000 items and refuses one more', () => {
    const items = Array.from({ length: 100_000 }, () => 'a');
    expect(stringArrayValue(items, 'ids')).toHaveLength(100_000);
    expect(failure(() => stringArrayValue([...items, 'a'], 'ids'))).toBe('响应字段 ids 项目过多');
  });
});

describe('parseIsoDate', () => {
  it('parses a date text', () => {
    expect(parseIsoDate(' 2026-08-04T08:00:00Z ', 'publishedAt').toISOString()).toBe('2026-08-04T08:00:00.000Z');
    expect(parseIsoDate('2026-08-04T16:00:00+08:00', 'publishedAt').getTime()).toBe(Date.UTC(2026, 7, 4, 8));
  });

  it.each([
    ['not a date', '响应字段 publishedAt 日期无效'],
    ['2026-13-45', '响应字段 publishedAt 日期无效'],
    [`2026-08-04T08:00:00Z${' '.repeat(10)}${'0'.repeat(120)}`, '响应字段 publishedAt 超出长度限制'],
    [undefined, '响应字段 publishedAt 缺失'],
    [1_754_294_400_000, '响应字段 publishedAt 类型无效'],
  ])('refuses %j', (value, message) => {
    expect(failure(() => parseIsoDate(value, 'publishedAt'))).toBe(message);
  });
});

describe('parseJson', () => {
  it('parses JSON, and fails with the given or default message and the parse error as cause', () => {
    expect(parseJson('{"a":[1]}')).toEqual({ a: [1] });
    expect(failure(() => parseJson('<html>'))).toBe('服务返回了无效 JSON');
    expect(failure(() => parseJson('{', '目录不是有效 JSON'))).toBe('目录不是有效 JSON');
    try {
      parseJson('{');
    } catch (error) {
      expect((error as Error).cause).toBeInstanceOf(SyntaxError);
    }
  });
});
