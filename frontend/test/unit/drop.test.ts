import assert from 'node:assert/strict';
import { test } from 'node:test';
import { cardsFromDrop, type QueueCard } from '../../src/screens/copy/cards';
import { guessIsDir, lastElement, normalizeDrop } from '../../src/lib/drop';

test('folder guesses for paths without a kind', () => {
  const cases: Array<[string, boolean]> = [
    ['E:\\DCIM\\100CANON', true],
    ['E:', true],
    ['/media/card/', true],
    ['E:\\', true],
    ['/media/card/DCIM', true],
    ['/media/card/DCIM/A001.MOV', false],
    ['E:\\CLIP.MOV', false],
    ['/media/card.v2/DCIM', true],
    ['/media/card/.hidden', false],
  ];
  for (const [path, isDir] of cases) assert.equal(guessIsDir(path), isDir, path);
});

test('a payload keeps items, guesses missing kinds, trims and drops blanks', () => {
  const payload = normalizeDrop({
    x: 10,
    y: Number.NaN,
    items: [
      { path: '  /m/A001.MOV ', isDir: false },
      { path: '/m/DCIM' },
      { path: '   ' },
      { path: '/m/notes', isDir: 'yes' },
    ],
  });
  assert.deepEqual(payload, {
    x: 10,
    y: 0,
    items: [
      { path: '/m/A001.MOV', isDir: false },
      { path: '/m/DCIM', isDir: true },
      { path: '/m/notes', isDir: true },
    ],
  });
});

test('paths that differ only in letter case stay two files; exact repeats go', () => {
  const payload = normalizeDrop({ paths: ['/m/CLIP.MOV', '/m/clip.mov', '/m/CLIP.MOV', ''] });
  assert.deepEqual(payload?.items, [
    { path: '/m/CLIP.MOV', isDir: false },
    { path: '/m/clip.mov', isDir: false },
  ]);
});

test('payloads without paths are ignored', () => {
  for (const raw of [null, undefined, 'x', {}, { paths: [] }, { paths: ['  '] }, { items: [{ isDir: true }] }]) {
    assert.equal(normalizeDrop(raw), null, JSON.stringify(raw));
  }
});

test('last path element', () => {
  assert.equal(lastElement('/media/CARD_A/'), 'CARD_A');
  assert.equal(lastElement('/media/CARD_A'), 'CARD_A');
  assert.equal(lastElement('/'), '/');
  assert.equal(lastElement('a\\b'), 'a\\b');
});

test('dropped paths become cards', () => {
  let key = 0;
  const next = () => ++key;
  const three = normalizeDrop({ paths: ['/m/a.mov', '/m/b.mov', '/m/c.mov'] })!;
  const added = cardsFromDrop([], three.items, next);
  assert.equal(added.length, 1);
  assert.equal(added[0]!.name, '3 files');
  assert.deepEqual(added[0]!.sources, ['/m/a.mov', '/m/b.mov', '/m/c.mov']);

  const folder = normalizeDrop({ items: [{ path: '/media/CARD_A', isDir: true }] })!;
  const first = cardsFromDrop([], folder.items, next);
  assert.equal(first[0]!.name, 'CARD_A');
  const existing: QueueCard[] = first;
  assert.deepEqual(cardsFromDrop(existing, folder.items, next), [], 'the same folder twice is added once');

  const mixed = normalizeDrop({ items: [{ path: '/media/B', isDir: true }, { path: '/m/one.mov', isDir: false }] })!;
  assert.deepEqual(
    cardsFromDrop([], mixed.items, next).map((c) => c.name),
    ['B', 'one.mov'],
  );
});
