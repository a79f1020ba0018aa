import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  compareChecksum,
  lengthSentence,
  nearestValue,
  normalizeChecksum,
  uniqueLines,
  verificationRow,
} from '../../src/lib/checksums';

const sha256 = 'ab12cd34'.repeat(8);
const blake3 = 'ff00ee11'.repeat(8);
const computed = [
  { algorithm: 'sha256', value: sha256 },
  { algorithm: 'blake3', value: blake3 },
];

test('a pasted value with blanks and capitals still matches', () => {
  const pasted = ` ${sha256.slice(0, 20).toUpperCase()}\t ${sha256.slice(20).toUpperCase()} \n`;
  assert.equal(normalizeChecksum(' AB12 cd\n34 '), 'ab12cd34');
  assert.deepEqual(compareChecksum(pasted, computed), {
    kind: 'match',
    algorithm: 'sha256',
    text: 'Matches the SHA256 checksum',
  });
});

test('a 32-character value against a sha256 result explains the lengths', () => {
  const result = compareChecksum('0123456789abcdef0123456789abcdef', [{ algorithm: 'sha256', value: sha256 }]);
  assert.equal(result.kind, 'mismatch');
  if (result.kind !== 'mismatch') return;
  assert.equal(result.text, 'Does not match any computed checksum');
  assert.equal(result.differs, null);
  assert.equal(
    result.explanation,
    'The expected value has 32 characters; SHA256 has 64 characters. Check that the right algorithm was used.',
  );
  assert.equal(lengthSentence(1, 'md5', 32), 'The expected value has 1 character; MD5 has 32 characters. Check that the right algorithm was used.');
});

test('a value of the same length marks the differing characters of the nearest value', () => {
  const typo = `x${blake3.slice(1, 10)}y${blake3.slice(11)}`;
  const result = compareChecksum(typo, computed);
  assert.equal(result.kind, 'mismatch');
  if (result.kind !== 'mismatch') return;
  assert.equal(result.nearest?.algorithm, 'blake3');
  assert.equal(result.explanation, 'Characters that differ are underlined.');
  const marked = result.differs!.flatMap((d, i) => (d ? [i] : []));
  assert.deepEqual(marked, [0, 10]);
});

test('the nearest value prefers the same length, then the nearest length', () => {
  const list = [
    { algorithm: 'md5', value: 'a'.repeat(32) },
    { algorithm: 'xxh64', value: 'b'.repeat(16) },
    { algorithm: 'sha1', value: 'c'.repeat(40) },
  ];
  assert.equal(nearestValue('d'.repeat(16), list)?.algorithm, 'xxh64');
  assert.equal(nearestValue('d'.repeat(38), list)?.algorithm, 'sha1');
  assert.equal(nearestValue('d', []), null);
  assert.deepEqual(compareChecksum('   ', list), { kind: 'empty' });
});

test('paths typed one per line are trimmed, blank lines and repeats dropped', () => {
  assert.deepEqual(uniqueLines(' /a \n\n/b\r\n/a\n  \n/c'), ['/a', '/b', '/c']);
});

test('checksum-list verification lines become rows', () => {
  const cases: Array<[string, ReturnType<typeof verificationRow>]> = [
    ['MISMATCH: clips/a [b].mov [sha256]', { state: 'failed', path: 'clips/a [b].mov', detail: 'Content does not match the recorded sha256 checksum' }],
    ['MISSING: clips/b.mov', { state: 'missing', path: 'clips/b.mov', detail: 'Listed file is missing' }],
    ['UNREADABLE: c:d.mov: permission denied', { state: 'failed', path: 'c:d.mov', detail: 'Could not be read: permission denied' }],
    ['line 3: malformed entry', { state: 'note', path: '', detail: 'line 3: malformed entry' }],
  ];
  for (const [line, row] of cases) assert.deepEqual(verificationRow(line), row, line);
});

test('long lists offer the next rows; a list file names its folder', async () => {
  const { showMoreText, parentFolder } = await import('../../src/lib/checksums');
  assert.equal(showMoreText(200, 1234), 'Show 200 more of 1,234');
  const cases: Array<[string, string]> = [
    ['/a/b/list.txt', '/a/b'],
    ['/list.txt', '/'],
    ['/a/b/', '/a'],
    ['list.txt', ''],
  ];
  for (const [p, folder] of cases) assert.equal(parentFolder(p), folder, p);
});
