// Comparing a pasted checksum with computed ones, reading checksum-list
// verification lines, and the paths typed one per line. Pure, so the unit
// tests run them without a page.

export interface Computed {
  algorithm: string;
  value: string;
}

export type Comparison =
  | { kind: 'empty' }
  | { kind: 'match'; algorithm: string; text: string }
  | {
      kind: 'mismatch';
      text: string;
      nearest: Computed | null;
      // Per character of the nearest value: true where it differs from the
      // expected one (same length only).
      differs: boolean[] | null;
      explanation: string;
    };

// All white space removed and lower-cased, so a value pasted from an email
// with blanks or in capitals still compares.
export function normalizeChecksum(text: string): string {
  return text.replace(/\s+/gu, '').toLowerCase();
}

const plural = (n: number) => `${n} ${n === 1 ? 'character' : 'characters'}`;

export function lengthSentence(expectedLength: number, algorithm: string, length: number): string {
  return `The expected value has ${plural(expectedLength)}; ${algorithm.toUpperCase()} has ${plural(length)}. Check that the right algorithm was used.`;
}

function differences(a: string, b: string): number {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
  return n;
}

// The computed value closest to the expected one: same length first (fewest
// differing characters), else the one whose length is nearest.
export function nearestValue(expected: string, computed: readonly Computed[]): Computed | null {
  let best: Computed | null = null;
  let bestScore = Infinity;
  for (const c of computed) {
    const value = c.value.toLowerCase();
    const score =
      value.length === expected.length ? differences(value, expected) : 1e9 + Math.abs(value.length - expected.length);
    if (score < bestScore) {
      best = c;
      bestScore = score;
    }
  }
  return best;
}

export function compareChecksum(expectedText: string, computed: readonly Computed[]): Comparison {
  const expected = normalizeChecksum(expectedText);
  if (expected === '') return { kind: 'empty' };
  const hit = computed.find((c) => c.value.toLowerCase() === expected);
  if (hit) return { kind: 'match', algorithm: hit.algorithm, text: `Matches the ${hit.algorithm.toUpperCase()} checksum` };
  const nearest = nearestValue(expected, computed);
  let differs: boolean[] | null = null;
  let explanation = '';
  if (nearest) {
    const value = nearest.value.toLowerCase();
    if (value.length === expected.length) {
      differs = [...value].map((ch, i) => ch !== expected[i]);
      explanation = 'Characters that differ are underlined.';
    } else {
      explanation = lengthSentence(expected.length, nearest.algorithm, value.length);
    }
  }
  return { kind: 'mismatch', text: 'Does not match any computed checksum', nearest, differs, explanation };
}

// The non-blank lines, trimmed, each once, in the order typed.
export function uniqueLines(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of text.split(/\r?\n/u)) {
    const line = raw.trim();
    if (line === '' || seen.has(line)) continue;
    seen.add(line);
    out.push(line);
  }
  return out;
}

export function addUnique(list: readonly string[], more: readonly string[]): string[] {
  const out = [...list];
  for (const p of more) if (!out.includes(p)) out.push(p);
  return out;
}

export type RowState = 'verified' | 'failed' | 'missing' | 'new' | 'note';

export interface ResultRow {
  state: RowState;
  path: string;
  detail: string;
}

// One error line of a checksum-list verification as a result row.
export function verificationRow(line: string): ResultRow {
  const mismatch = /^MISMATCH: (.*) \[([^\]]*)\]$/su.exec(line);
  if (mismatch) {
    return {
      state: 'failed',
      path: mismatch[1]!,
      detail: `Content does not match the recorded ${mismatch[2]!} checksum`,
    };
  }
  if (line.startsWith('MISSING: ')) return { state: 'missing', path: line.slice(9), detail: 'Listed file is missing' };
  if (line.startsWith('UNREADABLE: ')) {
    const rest = line.slice(12);
    // The reason follows the last ": " so a path holding a colon stays whole.
    const cut = rest.lastIndexOf(': ');
    if (cut > 0) return { state: 'failed', path: rest.slice(0, cut), detail: `Could not be read: ${rest.slice(cut + 2)}` };
    return { state: 'failed', path: rest, detail: 'Could not be read: ' };
  }
  return { state: 'note', path: '', detail: line };
}

export const pageRows = 200;

export function showMoreText(more: number, total: number): string {
  return `Show ${more.toLocaleString('en-US')} more of ${total.toLocaleString('en-US')}`;
}

// The folder holding a path ("/" for a top-level entry, empty for a bare name).
export function parentFolder(path: string): string {
  const trimmed = path.replace(/\/+$/u, '');
  const cut = trimmed.lastIndexOf('/');
  if (cut < 0) return '';
  return cut === 0 ? '/' : trimmed.slice(0, cut);
}
