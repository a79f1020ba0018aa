import type { JSX } from 'preact';
import { formatPercent, percentValue } from '../lib/formats';

// A bar with its percentage in words; a negative value means "not known yet".
export function ProgressBar({ percent, label }: { percent: number; label: string }): JSX.Element {
  const known = Number.isFinite(percent) && percent >= 0;
  return (
    <div
      class={`progress${known ? '' : ' progress-unknown'}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known ? Math.floor(percentValue(percent)) : undefined}
    >
      <div class="progress-fill" style={{ width: known ? `${percentValue(percent)}%` : '30%' }} />
      <span class="sr-only">{known ? formatPercent(percent) : 'Working'}</span>
    </div>
  );
}
