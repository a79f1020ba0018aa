import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  brandingPreview,
  browse,
  details,
  error,
  evidenceError,
  evidenceFiles,
  evidenceManifest,
  evidenceSaved,
  evidenceZip,
  exportEvidence,
  formats,
  generate,
  input,
  kind,
  made,
  outputFolder,
  outputPath,
  path,
  prefillDetails,
  refreshBranding,
  reportRequest,
  sessionReports,
  setDetail,
  showReport,
  shownReport,
  target,
} from '../../src/screens/reports/state';
import { installBridge, removeBridge } from './fake-bridge';

const report = (outputPaths: string[], outputPath = '') => ({
  kind: 'hashes',
  outputPath,
  outputPaths,
  format: 'pdf',
  formats: ['pdf'],
  verdict: { outcome: 'passed', word: 'PASSED', headline: 'All files were hashed.' },
  results: [],
  generatedAt: 't',
});

test('the request follows the kind, the input and the formats; a gap is named', () => {
  kind.value = 'hashes';
  input.value = 'file';
  path.value = '';
  formats.value = ['pdf'];
  assert.throws(reportRequest, new Error('Choose a file to report on'));
  path.value = ' /card/a.mov ';
  outputPath.value = '/r/one.pdf';
  outputFolder.value = '/r';
  const one = reportRequest();
  assert.equal(one.path, '/card/a.mov');
  assert.equal(one.outputPath, '/r/one.pdf');
  assert.equal(one.outputFolder, undefined, 'one format saves to its file');
  formats.value = ['csv', 'pdf'];
  const two = reportRequest();
  assert.deepEqual(two.formats, ['pdf', 'csv']);
  assert.equal(two.outputPath, '');
  assert.equal(two.outputFolder, '/r');
  kind.value = 'mhl';
  target.value = '';
  assert.throws(reportRequest, new Error('Choose a folder or MHL file to report on'));
  formats.value = [];
  assert.throws(reportRequest, new Error('Choose at least one report format'));
});

test('a made report joins this session list, newest first; a wrong answer shows an error line', async () => {
  kind.value = 'hashes';
  input.value = 'text';
  formats.value = ['pdf'];
  sessionReports.value = [];
  const calls = installBridge({ GenerateReport: () => report(['/r/a.pdf']) });
  await generate();
  assert.equal(calls[0]![0], 'GenerateReport');
  assert.deepEqual(made.value, { outcome: 'passed', word: 'PASSED', headline: 'All files were hashed.', paths: ['/r/a.pdf'] });
  installBridge({ GenerateReport: () => report([], '/r/b.txt') });
  await generate();
  assert.deepEqual(
    sessionReports.value.map((r) => r.paths),
    [['/r/b.txt'], ['/r/a.pdf']],
  );
  installBridge({ GenerateReport: () => ({ ...report([]), verdict: null }) });
  await generate();
  assert.equal(error.value, 'The app sent an answer this page cannot read (GenerateReport: report.verdict is not an object).');
  assert.equal(sessionReports.value.length, 2);
  installBridge({});
  await generate();
  assert.equal(error.value, 'This operation is unavailable in the installed desktop build. Update Tallyvane and retry.');
});

test('Show in folder opens the PDF when there is one', async () => {
  assert.equal(shownReport(['/r/a.csv', '/r/a.PDF']), '/r/a.PDF');
  assert.equal(shownReport(['/r/a.csv']), '/r/a.csv');
  const calls = installBridge({ OpenOutput: () => null });
  await showReport(['/r/a.csv', '/r/a.pdf']);
  assert.deepEqual(calls[0], ['OpenOutput', ['/r/a.pdf']]);
  removeBridge();
  error.value = '';
  await showReport(['/r/a.pdf']);
  assert.equal(error.value, 'Opening files needs the installed desktop app.');
});

test('job details and the report folder come once from the copy settings; branding from the preferences', async () => {
  outputFolder.value = '';
  let reads = 0;
  installBridge({
    CopySettings: () => {
      reads++;
      return { details: { project: 'Feature', client: 'Studio', operator: 'DIT', note: '' }, reportFolder: '/reports' };
    },
    AppPreferences: () => ({ playCompletionSound: true, studioName: 'North', studioLogoPath: '' }),
  });
  await prefillDetails();
  await prefillDetails();
  assert.equal(reads, 1);
  assert.equal(details.value.project, 'Feature');
  assert.equal(outputFolder.value, '/reports');
  setDetail('note', 'Day 2');
  assert.deepEqual(details.value, { project: 'Feature', client: 'Studio', operator: 'DIT', note: 'Day 2' });
  await refreshBranding();
  assert.equal(brandingPreview.value?.studioName, 'North');
  installBridge({ AppPreferences: () => ({ playCompletionSound: 1 }) });
  await refreshBranding();
  assert.equal(brandingPreview.value?.studioName, 'North', 'an unreadable answer keeps the preview');
});

test('the evidence ZIP lists what was asked for and counts that list, not the package README too', async () => {
  evidenceFiles.value = '\n';
  await exportEvidence();
  assert.equal(evidenceError.value, 'Add files to package');
  evidenceFiles.value = '/d/a.mov\n/d/b.mov\n/d/a.mov';
  evidenceManifest.value = ' /d/manifest.txt ';
  installBridge({ SaveFile: () => '/out/e.zip' });
  await browse.evidenceZip();
  assert.equal(evidenceZip.value, '/out/e.zip');
  const calls = installBridge({ ExportEvidence: () => ({ outputPath: '/out/e.zip', files: 4, generatedAt: 't' }) });
  await exportEvidence();
  assert.deepEqual(calls[0], [
    'ExportEvidence',
    [{ outputPath: '/out/e.zip', targetFiles: ['/d/a.mov', '/d/b.mov'], manifestPath: '/d/manifest.txt', reportPath: '' }],
  ]);
  assert.deepEqual(evidenceSaved.value, { outputPath: '/out/e.zip', count: 3, files: ['/d/a.mov', '/d/b.mov', '/d/manifest.txt'] });
  installBridge({ ExportEvidence: () => ({ outputPath: ['/out/e.zip'] }) });
  await exportEvidence();
  assert.equal(evidenceError.value, 'The app sent an answer this page cannot read (ExportEvidence: evidence.outputPath is not a text).');
});
