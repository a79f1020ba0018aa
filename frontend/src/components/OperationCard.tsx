// The card a screen shows for the operation the runner follows.

import type { JSX } from 'preact';
import { operationPercent, operations } from '../lib/operations';
import { shownName } from '../lib/names';
import { kindLabel, operationAmountsText, operationStateText } from '../lib/verdicts';
import { ProgressBar } from './Progress';

export function OperationCard({ kinds }: { kinds?: string[] }): JSX.Element | null {
  const status = operations.status.value;
  if (!status || (kinds && !kinds.includes(status.kind))) return null;
  // A completed operation without an error leaves by itself.
  if (status.state === 'completed' && !operations.error.value) return null;
  const whole = status.wholeJob || status.kind === 'copy' || status.kind === 'mhlCreate' || status.kind === 'mhlVerify';
  const percent = operationPercent(status);
  const amounts = operationAmountsText({ ...status, whole });
  const running = status.state === 'running';
  return (
    <section class="card operation-card" aria-label={kindLabel(status.kind)}>
      <div class="operation-head">
        <strong>{kindLabel(status.kind)}</strong>
        <span class={`state-tag state-${status.state}`}>{operationStateText(status.state, status.cancelRequested)}</span>
      </div>
      <ProgressBar
        percent={percent}
        label={`${kindLabel(status.kind)} progress`}
        ended={running ? undefined : operationStateText(status.state, false)}
      />
      {amounts ? <p class="operation-amounts">{amounts}</p> : null}
      {status.source ? <p class="operation-file mono">{shownName(status.source)}</p> : null}
      {operations.error.value ? <p class="field-error">{operations.error.value}</p> : null}
      <div class="operation-buttons">
        {running ? (
          <button type="button" class="button button-danger" disabled={status.cancelRequested} onClick={() => void operations.cancel()}>
            Cancel operation
          </button>
        ) : (
          <button type="button" class="button" onClick={() => operations.dismiss()}>
            Dismiss
          </button>
        )}
      </div>
    </section>
  );
}
