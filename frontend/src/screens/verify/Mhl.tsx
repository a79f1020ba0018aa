// Verifying a delivery against its ASC MHL history and recording a new
// generation.

import type { JSX } from 'preact';
import { ChoiceSet, PanelError, PathField } from '../../components/Fields';
import { ResultList } from '../../components/ResultList';
import {
  author,
  browseMhl,
  comment,
  createError,
  created,
  createGeneration,
  folder,
  formats,
  mhlFormats,
  target,
  verified,
  verifyDelivery,
  verifyError,
  type MhlOutcome,
} from './mhl-state';

function Outcome({ outcome, label }: { outcome: MhlOutcome; label: string }): JSX.Element {
  return (
    <div class="verify-result">
      <p class={outcome.valid ? 'verdict-passed' : 'verdict-failed'}>
        <strong>{outcome.valid ? 'PASSED' : 'FAILED'}</strong> {outcome.summary}
      </p>
      <ResultList rows={outcome.rows} label={label} />
    </div>
  );
}

export function MhlPanel(): JSX.Element {
  return (
    <div class="panels">
      <section class="card drop-zone" data-drop-zone="verify-mhl" aria-label="Verify a delivery">
        <h3>Verify a delivery</h3>
        <PathField label="Folder or MHL file" value={target} browse={() => void browseMhl.delivered()} browseLabel="Choose folder" />
        <div class="button-row">
          <button type="button" class="button button-small button-quiet" onClick={() => void browseMhl.mhlFile()}>
            Choose MHL file
          </button>
          <button type="button" class="button button-primary" onClick={() => void verifyDelivery()}>
            Verify delivery
          </button>
        </div>
        <PanelError text={verifyError.value} />
        {verified.value ? <Outcome outcome={verified.value} label="ASC MHL results" /> : null}
      </section>
      <section class="card drop-zone" data-drop-zone="verify-mhl-create" aria-label="Create an ASC MHL generation">
        <h3>Create an ASC MHL generation</h3>
        <PathField label="Folder" value={folder} browse={() => void browseMhl.folder()} />
        <ChoiceSet label="Hash formats" options={mhlFormats} chosen={formats} />
        <label class="field">
          <span class="field-label">Author</span>
          <input type="text" placeholder="Name or role, for example DIT" value={author.value} onInput={(e) => (author.value = (e.currentTarget as HTMLInputElement).value)} />
        </label>
        <label class="field">
          <span class="field-label">Comment</span>
          <input type="text" value={comment.value} onInput={(e) => (comment.value = (e.currentTarget as HTMLInputElement).value)} />
        </label>
        <button type="button" class="button button-primary" onClick={() => void createGeneration()}>
          Create generation
        </button>
        <PanelError text={createError.value} />
        {created.value ? <Outcome outcome={created.value} label="ASC MHL generation results" /> : null}
      </section>
    </div>
  );
}
