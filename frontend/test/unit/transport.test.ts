import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  activeJobs,
  appPreferences,
  cancelActiveJobs,
  exportSupportInfo,
  saveAppPreferences,
  selectFile,
  selectFiles,
  selectFolder,
  supportInfo,
} from '../../src/api/app';
import { httpBridge, type Bridge } from '../../src/lib/transport';
import { errorText, MissingMethodError, request } from '../../src/api/call';
import { anything } from '../../src/api/decode';

function install(bridge: Bridge | undefined): void {
  (globalThis as unknown as { window: unknown }).window = { tallyvane: bridge, location: { search: '' } };
}

test('the HTTP bridge sends the token and unwraps results and errors', async () => {
  const sent: Array<{ url: string; init: RequestInit }> = [];
  const answers = [
    { status: 200, body: { result: { ok: 1 } } },
    { status: 200, body: { error: 'no such file' } },
    { status: 403, body: {} },
  ];
  const fetcher = (async (url: string, init: RequestInit) => {
    sent.push({ url, init });
    const a = answers.shift()!;
    return { status: a.status, json: async () => a.body } as Response;
  }) as unknown as typeof fetch;
  const bridge = httpBridge('t0k', fetcher);
  assert.deepEqual(await bridge.call('Hash', [{ path: '/x' }]), { ok: 1 });
  assert.equal(sent[0]!.url, '/bridge/call');
  assert.equal((sent[0]!.init.headers as Record<string, string>)['X-Tallyvane-Token'], 't0k');
  assert.equal(sent[0]!.init.body, '{"method":"Hash","args":[{"path":"/x"}]}');
  await assert.rejects(bridge.call('Hash', []), new Error('no such file'));
  await assert.rejects(bridge.call('Hash', []), /refused/);
});

test('methods are looked up when called; missing ones reach their fallbacks', async () => {
  const hidden = new Set(['ActiveJobs', 'SupportInfo', 'SelectFiles', 'AppPreferences', 'SaveAppPreferences']);
  install({
    call: async (method) => {
      if (method === 'CancelActiveJobs') throw new Error('unknown method: CancelActiveJobs');
      if (method === 'SelectFolder') return '/chosen';
      if (method === 'SupportInfo') return { text: 'support text' };
      return null;
    },
    on: () => {},
    has: (method) => !hidden.has(method),
  });
  await assert.rejects(request('SupportInfo', anything), MissingMethodError);
  assert.deepEqual(await activeJobs(), { running: false, writing: false, closing: false, jobs: [] });
  await assert.rejects(cancelActiveJobs(), new Error('Cancelling from the status bar needs the installed desktop app.'));
  await assert.rejects(supportInfo(), new Error('Support information is available in the installed desktop app.'));
  assert.deepEqual(await selectFiles('Select files to copy'), []);
  assert.equal(await selectFolder('Select a backup folder'), '/chosen');
  const noBranding = { studioName: '', studioLogoPath: '', studioLogoPreview: '' };
  assert.deepEqual(await appPreferences(), { playCompletionSound: true, ...noBranding });
  assert.deepEqual(await saveAppPreferences({ studioName: 'X' }), { playCompletionSound: true, ...noBranding, studioName: 'X' });
  // Shown again later: the lookup happens at each call.
  hidden.delete('SupportInfo');
  assert.equal(await supportInfo(), 'support text');
  install(undefined);
  await assert.rejects(exportSupportInfo(), new Error('Support information can be saved in the installed desktop app.'));
  assert.equal(await selectFile('x'), '');
});

test('error texts fall back when a failure carries none', () => {
  assert.equal(errorText(new Error('disk full'), 'fallback'), 'disk full');
  assert.equal(errorText(new Error('  '), 'fallback'), 'fallback');
  assert.equal(errorText('plain', 'fallback'), 'plain');
  assert.equal(errorText(undefined, 'fallback'), 'fallback');
  assert.equal(errorText(new MissingMethodError('X'), 'fallback'), 'fallback');
});
