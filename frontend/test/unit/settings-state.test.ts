import assert from 'node:assert/strict';
import { afterEach, test } from 'node:test';
import { notices } from '../../src/lib/notices';
import {
  brandingChanged,
  brandingError,
  brandLogo,
  brandName,
  chooseLogo,
  clearBranding,
  exportSupportFile,
  loadPreferences,
  previewSupportFile,
  removeLogo,
  saveEditedBranding,
  savedPrefs,
  setBrandName,
  showSupportFile,
  sound,
  soundError,
  studioNameLimit,
  supportExportError,
  supportPreview,
  supportPreviewError,
  supportSavedPath,
  switchSound,
} from '../../src/screens/settings/state';
import { installBridge, removeBridge } from './fake-bridge';

// The success notices would otherwise fade on a real timer.
afterEach(() => {
  for (const n of notices.list.value) notices.withdraw(n.id);
});

const noticeTexts = () => notices.list.value.map((n) => n.text);

// A backend that stores what it is sent, as the real one does.
function storing(initial: Record<string, unknown>) {
  let stored = { playCompletionSound: true, studioName: '', studioLogoPath: '', ...initial };
  const calls = installBridge({
    AppPreferences: () => stored,
    SaveAppPreferences: (sent) => (stored = { ...stored, ...(sent as object) }),
    ChooseLogoFile: () => '/logos/north.png',
  });
  return { calls, stored: () => stored };
}

test('the sound switch sends the stored branding with it and says what it did', async () => {
  const backend = storing({ studioName: 'North', studioLogoPath: '/logos/n.png' });
  await loadPreferences();
  assert.equal(savedPrefs.value?.studioName, 'North');
  await switchSound(false);
  assert.deepEqual(backend.calls.at(-1), ['SaveAppPreferences', [{ playCompletionSound: false, studioName: 'North', studioLogoPath: '/logos/n.png' }]]);
  assert.equal(sound.value, false);
  assert.deepEqual(noticeTexts(), ['Completion sound off.']);
  installBridge({ AppPreferences: () => backend.stored(), SaveAppPreferences: () => Promise.reject(new Error('disk full')) });
  await switchSound(true);
  assert.equal(sound.value, false, 'a failed save puts the switch back');
  assert.equal(soundError.value, 'disk full');
});

test('branding saves as edited, clears and removes the logo, each with its notice', async () => {
  const backend = storing({ studioName: 'North' });
  brandName.value = '';
  savedPrefs.value = null;
  // A stored record arriving resets the edited fields.
  await switchSound(true);
  assert.equal(brandName.value, 'North');
  assert.equal(brandingChanged(), false);
  setBrandName('x'.repeat(studioNameLimit + 10));
  assert.equal(brandName.value.length, studioNameLimit);
  setBrandName('  South  ');
  assert.equal(brandingChanged(), true);
  await saveEditedBranding();
  assert.equal(backend.stored().studioName, 'South');
  await chooseLogo();
  assert.equal(brandLogo.value, '/logos/north.png');
  await removeLogo();
  assert.deepEqual([backend.stored().studioName, backend.stored().studioLogoPath], ['South', ''], 'empty values are sent too');
  await clearBranding();
  assert.equal(backend.stored().studioName, '');
  assert.deepEqual(noticeTexts().slice(1), ['Report branding saved.', 'Report branding saved.', 'Logo removed.', 'Report branding cleared.']);
  installBridge({ SaveAppPreferences: () => ({ playCompletionSound: true, studioName: 5 }) });
  await clearBranding();
  assert.equal(brandingError.value, 'The app sent an answer this page cannot read (SaveAppPreferences: studioName is not a text).');
  installBridge({ ChooseLogoFile: () => Promise.reject(new Error('portal closed')) });
  await chooseLogo();
  assert.equal(brandingError.value, 'The logo file could not be chosen: portal closed');
});

test('the support file is saved, previewed and shown, or says why not', async () => {
  const calls = installBridge({
    ExportSupportInfo: () => ({ path: '/data/exports/support/s.txt', info: {} }),
    SupportInfo: () => ({ text: 'Tallyvane 3.2.1\nLinux' }),
    OpenOutput: () => null,
  });
  await exportSupportFile();
  assert.equal(supportSavedPath.value, '/data/exports/support/s.txt');
  await previewSupportFile();
  assert.equal(supportPreview.value, 'Tallyvane 3.2.1\nLinux');
  await showSupportFile();
  assert.deepEqual(calls.at(-1), ['OpenOutput', ['/data/exports/support/s.txt']]);
  removeBridge();
  await exportSupportFile();
  assert.equal(supportExportError.value, 'Support information can be saved in the installed desktop app.');
  await previewSupportFile();
  assert.equal(supportPreviewError.value, 'Support information is available in the installed desktop app.');
  installBridge({ SupportInfo: () => ['line'] });
  await previewSupportFile();
  assert.equal(supportPreviewError.value, 'The app sent an answer this page cannot read (SupportInfo: the answer is not an object).');
});
