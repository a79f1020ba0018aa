// Verifying and creating checksum lists.

import type { JSX } from 'preact';
import { AlgorithmPicker, PanelError, PathField } from '../../components/Fields';
import { ResultList } from '../../components/ResultList';
import {
  basePath,
  browseLists,
  createAlgorithms,
  created,
  createError,
  createFolder,
  createList,
  createOutput,
  listPath,
  baseFromList,
  verification,
  verifyError,
  verifyList,
} from './lists-state';
import { shownName } from '../../lib/names';

export function ListsPanel(): JSX.Element {
  const v = verification.value;
  return (
    <div class="panels" data-drop-zone="verify-lists">
      <section class="card drop-zone" data-drop-zone="verify-list-verify" aria-label="Verify a checksum list">
        <h3>Verify a checksum list</h3>
        <PathField label="Checksum list" value={listPath} browse={() => void browseLists.list()} />
        <PathField label="Base folder" value={basePath} browse={() => void browseLists.base()} />
        <div class="button-row">
          <button type="button" class="button button-small button-quiet" onClick={baseFromList}>
            Use the checksum list's folder
          </button>
          <button type="button" class="button button-primary" onClick={() => void verifyList()}>
            Verify checksum list
          </button>
        </div>
        <PanelError text={verifyError.value} />
        {v ? (
          <div class="verify-result">
            <p class={v.valid ? 'verdict-passed' : 'verdict-failed'}>
              <strong>{v.valid ? 'PASSED' : 'FAILED'}</strong> {v.matchedFiles.toLocaleString('en-US')} of{' '}
              {v.totalFiles.toLocaleString('en-US')} listed files match.
            </p>
            <ResultList rows={v.rows} label="Checksum list results" />
          </div>
        ) : null}
      </section>
      <section class="card drop-zone" data-drop-zone="verify-list-create" aria-label="Create a checksum list">
        <h3>Create a checksum list</h3>
        <PathField label="Folder to record" value={createFolder} browse={() => void browseLists.folder()} />
        <PathField label="Save the list as" value={createOutput} hint="Optional." browse={() => void browseLists.output()} />
        <AlgorithmPicker chosen={createAlgorithms} label="Algorithms" />
        <button type="button" class="button button-primary" onClick={() => void createList()}>
          Create checksum list
        </button>
        <PanelError text={createError.value} />
        {created.value ? (
          <p class="created">
            Saved {created.value.entries.toLocaleString('en-US')} entries to <span class="mono">{shownName(created.value.outputPath)}</span>
            {created.value.problems ? ', a list with problems: the items above are not in it. It is ready to verify as it is.' : null}
          </p>
        ) : null}
      </section>
    </div>
  );
}
