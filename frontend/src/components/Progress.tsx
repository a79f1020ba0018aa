import type { JSX } from 'preact';
import { formatPercent, percentValue } from '../lib/formats';

// A bar with its percentage in words; a negative value means "not known yet".
// `ended` says how the work ended once it no longer runs: a bar without a
// percentage then says that, not that it is at work, and stops sweeping.
export function ProgressBar({ percent, label, ended }: { percent: number; label: string; ended?: string }): JSX.Element {
  const known = Number.isFinite(percent) && percent >= 0;
  const said = known ? formatPercent(percent) : (ended ?? 'Working');
  const sweeping = !known && ended === undefined;
  return (
    <div
      class={`progress${sweeping ? ' progress-unknown' : ''}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known ? Math.floor(percentValue(percent)) : undefined}
      aria-valuetext={said}
    >
      <div class="progress-fill" style={{ width: known ? `${percentValue(percent)}%` : sweeping ? '30%' : '0%' }} />
      <span class="sr-only">{said}</span>
    </div>
  );
}
