// Names from disk as the page shows them. A name that holds a control
// character, a line or paragraph separator, a bidirectional override or
// another invisible format character is shown quoted and escaped, as the
// text report writes it, so it can neither reorder itself on screen
// ("rtl\u202Egpj.exe.bin" reading as "rtlnib.exe.jpg") nor hide a part.

const needsQuoting = /[\u0000-\u001f\u007f-\u009f\u2028\u2029\p{Cf}]/u;
// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and
// the ASCII space; everything else is escaped inside the quotes.
const printable = /^[\p{L}\p{M}\p{N}\p{P}\p{S} ]$/u;

const named: Record<string, string> = {
  '\u0007': '\\a',
  '\b': '\\b',
  '\f': '\\f',
  '\n': '\\n',
  '\r': '\\r',
  '\t': '\\t',
  '\v': '\\v',
  '\\': '\\\\',
  '"': '\\"',
};

const hex = (n: number, width: number) => n.toString(16).padStart(width, '0');

function escaped(ch: string, code: number): string {
  if (named[ch] !== undefined) return named[ch];
  if (code < 0x80) return `\\x${hex(code, 2)}`;
  if (code < 0x10000) return `\\u${hex(code, 4)}`;
  return `\\U${hex(code, 8)}`;
}

// Double-quoted and escaped as the reports' quoting does: \xNN for ASCII
// controls, \uXXXX and \UXXXXXXXX for other characters that do not print.
export function quoteName(name: string): string {
  let out = '"';
  for (const ch of name) {
    const code = ch.codePointAt(0)!;
    if (named[ch] !== undefined) out += named[ch];
    else if (printable.test(ch)) out += ch;
    else if (code < 0x80) out += `\\x${hex(code, 2)}`;
    else if (code < 0x10000) out += `\\u${hex(code, 4)}`;
    else out += `\\U${hex(code, 8)}`;
  }
  return `${out}"`;
}

// A name (or a path) as it may stand on screen: unchanged when plain.
export function shownName(name: string): string {
  return needsQuoting.test(name) ? quoteName(name) : name;
}

const hidden = new RegExp(needsQuoting.source, 'gu');

// Any other text from disk or the backend (a sentence that may carry a
// name, a list line, a headline) as it may stand on screen: each character
// that would hide a part of it or turn it around is written as its escape,
// the rest stays as it reads.
export function shownText(text: string): string {
  return text.replace(hidden, (ch) => escaped(ch, ch.codePointAt(0)!));
}

// A path the backend hands over (a drop, a drive, a dialog's choice) whose
// bytes are not UTF-8 arrives in the page writer's quoted form, so it starts
// with a quote where every other such path starts with "/". The page can
// send back only text, never those bytes, so it cannot use that path.
export function notUtf8Path(path: string): boolean {
  return path.length >= 2 && path.startsWith('"') && path.endsWith('"');
}

// Why such a path is refused, the path standing quoted once, as it came.
export function notUtf8Said(path: string): string {
  return `The path ${shownText(path)} is not valid UTF-8 and cannot be used from the window.`;
}

// The longest name a watched folder may have, in bytes of UTF-8.
export const nameLimitBytes = 120;

const utf8Bytes = (code: number) => (code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4);

export const byteLength = (text: string): number => {
  let n = 0;
  for (const ch of text) n += utf8Bytes(ch.codePointAt(0)!);
  return n;
};

// The characters of a text as a person reads them: a letter with its
// accents, an emoji with its joined parts. Without the segmenter a
// combining mark stays with what it follows.
function graphemes(text: string): string[] {
  if (typeof Intl.Segmenter === 'function') {
    return Array.from(new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text), (s) => s.segment);
  }
  return text.match(/\P{M}\p{M}*|\p{M}+/gsu) ?? [];
}

function cutWhole(parts: Iterable<string>, limit: number): string {
  let bytes = 0;
  let fit = '';
  for (const part of parts) {
    bytes += byteLength(part);
    if (bytes > limit) break;
    fit += part;
  }
  return fit;
}

// A name trimmed as the backend trims it and, when longer than `limit`
// bytes of UTF-8, cut after the last whole character that fits, so that
// what the page offers or sends is accepted as it reads. A character that
// alone is longer than the limit is cut between its code points rather
// than leave no name at all.
export function fitName(name: string, limit = nameLimitBytes): string {
  const trimmed = name.trim();
  if (byteLength(trimmed) <= limit) return trimmed;
  return (cutWhole(graphemes(trimmed), limit) || cutWhole(trimmed, limit)).trimEnd();
}
