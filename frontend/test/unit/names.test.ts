import assert from 'node:assert/strict';
import { test } from 'node:test';
import { quoteName, shownName, shownText } from '../../src/lib/names';

test('names that could reorder or hide themselves are shown quoted and escaped', () => {
  const cases: Array<[string, string]> = [
    ['A001_C003.MOV', 'A001_C003.MOV'],
    ['Café/über clip.mov', 'Café/über clip.mov'],
    ['rtl\u202Egpj.exe.bin', '"rtl\\u202egpj.exe.bin"'],
    ['isolate\u2066x\u2069.mov', '"isolate\\u2066x\\u2069.mov"'],
    ['zero\u200Bwidth.mov', '"zero\\u200bwidth.mov"'],
    ['bom\uFEFF.mov', '"bom\\ufeff.mov"'],
    ['line\nbreak.mov', '"line\\nbreak.mov"'],
    ['say "hi" \\ there.mov', 'say "hi" \\ there.mov'],
    ['tab\tand "quote".mov', '"tab\\tand \\"quote\\".mov"'],
    ['bell\u0007\u001b.mov', '"bell\\a\\x1b.mov"'],
    ['c1\u0085.mov', '"c1\\u0085.mov"'],
    ['sep\u2028.mov', '"sep\\u2028.mov"'],
    ['tag\u{E0041}.mov', '"tag\\U000e0041.mov"'],
  ];
  for (const [name, shown] of cases) assert.equal(shownName(name), shown, JSON.stringify(name));
});

test('inside the quotes every character that does not print is escaped', () => {
  assert.equal(quoteName('a\u202Eb "c" \\ \u00A0\t'), '"a\\u202eb \\"c\\" \\\\ \\u00a0\\t"');
});

test('sentences and lines from the backend show each hiding character as its escape, in place', () => {
  const cases: Array<[string, string]> = [
    ['/m/plain is a file, not a folder.', '/m/plain is a file, not a folder.'],
    ['/m/rtl\u202Egpj.exe is a file, not a folder.', '/m/rtl\\u202egpj.exe is a file, not a folder.'],
    ['gone\u202Eevil: lstat: no such file', 'gone\\u202eevil: lstat: no such file'],
    ['a\u0001\u001bb and zero\u200Bwidth', 'a\\x01\\x1bb and zero\\u200bwidth'],
    ['say "hi" \\ there', 'say "hi" \\ there'],
    ['two\nlines', 'two\\nlines'],
  ];
  for (const [text, shown] of cases) {
    assert.equal(shownText(text), shown, JSON.stringify(text));
    assert.equal(shownText(shown), shown, 'showing twice changes nothing');
  }
});
