import assert from 'node:assert/strict';
import { test } from 'node:test';
import { formatBytes, formatBytesPair, formatCount, formatDuration, formatPercent, formatSpeed, formatTime } from '../../src/lib/formats';

test('byte amounts count in steps of 1000, as the backend writes them', () => {
  const cases: Array<[number | undefined | null, string]> = [
    [0, '0 bytes'],
    [1, '1 byte'],
    [999, '999 bytes'],
    [1000, '1.0 kB'],
    [1024, '1.0 kB'],
    [117_200, '117.2 kB'],
    [1_536_000, '1.5 MB'],
    [1e9, '1.0 GB'],
    [2.26e12, '2.3 TB'],
    [1e15, '1.0 PB'],
    [2e18, '2.0 EB'],
    // The unit follows the whole count, never the rounded figure.
    [999_999, '1000.0 kB'],
    [-1, 'unknown'],
    [undefined, 'unknown'],
    [null, 'unknown'],
    [Number.NaN, 'unknown'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatBytes(bytes), text, `bytes ${String(bytes)}`);
});

test('two sizes that would read the same are shown in bytes', () => {
  const cases: Array<[number, number, [string, string]]> = [
    [30_000, 30_001, ['30,000 bytes', '30,001 bytes']],
    [30_000, 31_000, ['30.0 kB', '31.0 kB']],
    [1, 2, ['1 byte', '2 bytes']],
    [1_999_999, 2_000_001, ['1,999,999 bytes', '2,000,001 bytes']],
    [4000, 4000, ['4.0 kB', '4.0 kB']],
  ];
  for (const [a, b, want] of cases) assert.deepEqual(formatBytesPair(a, b), want, `${a} and ${b}`);
});

test('speeds are an amount per second, nothing for zero', () => {
  assert.equal(formatSpeed(0), '');
  assert.equal(formatSpeed(undefined), '');
  assert.equal(formatSpeed(3_000_000), '3.0 MB/s');
});

test('durations', () => {
  const cases: Array<[number, string]> = [
    [0, '0 s'],
    [59, '59 s'],
    [59.9, '59 s'],
    [60, '1 min 00 s'],
    [61, '1 min 01 s'],
    [3599, '59 min 59 s'],
    [3600, '1 h 00 min'],
    [3601, '1 h 00 min'],
    [3 * 3600 + 7 * 60, '3 h 07 min'],
  ];
  for (const [s, text] of cases) assert.equal(formatDuration(s), text, `seconds ${s}`);
  assert.equal(formatDuration(-1), '');
});

test('percentages: one decimal below 10, whole from 10, capped at 100, never ahead of the work', () => {
  const cases: Array<[number, string]> = [
    [0, '0.0%'],
    [9.95, '9.9%'],
    [9.99, '9.9%'],
    [10, '10%'],
    [99.9, '99%'],
    [100, '100%'],
    [100.4, '100%'],
    [250, '100%'],
    [-3, '0.0%'],
  ];
  for (const [p, text] of cases) assert.equal(formatPercent(p), text, `percent ${p}`);
});

test('counts use singular and plural nouns', () => {
  assert.equal(formatCount(1, 'file', 'files'), '1 file');
  assert.equal(formatCount(0, 'file', 'files'), '0 files');
  assert.equal(formatCount(2, 'card', 'cards'), '2 cards');
});

test('times before 2000 are blank, others are local with day, month and year', () => {
  assert.equal(formatTime('0001-01-01T00:00:00Z'), '');
  assert.equal(formatTime('1999-12-31T12:00:00Z'), '');
  assert.equal(formatTime(''), '');
  assert.equal(formatTime('not a time'), '');
  const shown = formatTime('2024-03-05T10:20:00Z');
  assert.match(shown, /2024/);
  assert.match(shown, /\d\d:\d\d|\d:\d\d/);
  const now = new Date('2024-06-01T00:00:00Z');
  assert.doesNotMatch(formatTime('2024-03-05T10:20:00Z', { omitCurrentYear: true, now }), /2024/);
  assert.match(formatTime('2023-03-05T10:20:00Z', { omitCurrentYear: true, now }), /2023/);
});
