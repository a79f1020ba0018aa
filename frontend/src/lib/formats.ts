// How numbers and times appear on every screen. Byte amounts count in steps
// of 1000 and read exactly as the backend's own sentences about files write
// them ("999 bytes", "1.0 kB", "1.5 MB"), so a screen that shows both never
// mixes two systems.

const byteUnits = ['kB', 'MB', 'GB', 'TB', 'PB', 'EB'];

const grouped = (n: number) => Math.trunc(n).toLocaleString('en-US');

export function formatBytes(bytes: number | null | undefined): string {
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) return 'unknown';
  const n = Math.floor(bytes);
  if (n === 1) return '1 byte';
  if (n < 1000) return `${n} bytes`;
  // The unit follows the whole count, not the rounded figure: 999,999 bytes
  // read "1000.0 kB", as the backend writes them.
  let unit = 0;
  let div = 1000;
  while (unit < byteUnits.length - 1 && n / div >= 1000) {
    div *= 1000;
    unit++;
  }
  return `${(n / div).toFixed(1)} ${byteUnits[unit]}`;
}

// Two sizes a sentence compares: in bytes when their short forms would read
// the same, so a change of one byte never reads "30.0 kB to 30.0 kB".
export function formatBytesPair(a: number, b: number): [string, string] {
  const first = formatBytes(a);
  const second = formatBytes(b);
  if (a === b || first !== second || first === 'unknown') return [first, second];
  const exact = (n: number) => (Math.floor(n) === 1 ? '1 byte' : `${grouped(n)} bytes`);
  return [exact(a), exact(b)];
}

export function formatSpeed(bytesPerSecond: number | null | undefined): string {
  if (typeof bytesPerSecond !== 'number' || !Number.isFinite(bytesPerSecond) || bytesPerSecond <= 0) return '';
  return `${formatBytes(bytesPerSecond)}/s`;
}

const two = (n: number) => String(n).padStart(2, '0');

export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '';
  const s = Math.floor(seconds);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${two(s % 60)} s`;
  return `${Math.floor(s / 3600)} h ${two(Math.floor((s % 3600) / 60))} min`;
}

// Progress is never shown ahead of the work: values are cut, not rounded,
// so 99.9 reads 99% and only a finished job reads 100%.
export function percentValue(percent: number | null | undefined): number {
  if (typeof percent !== 'number' || !Number.isFinite(percent) || percent < 0) return 0;
  return Math.min(percent, 100);
}

export function formatPercent(percent: number | null | undefined): string {
  const p = percentValue(percent);
  if (p < 10) return `${(Math.floor(p * 10) / 10).toFixed(1)}%`;
  return `${Math.floor(p)}%`;
}

export function formatCount(count: number, singular: string, plural: string): string {
  const n = Number.isFinite(count) ? count : 0;
  return `${n.toLocaleString()} ${n === 1 ? singular : plural}`;
}

export interface TimeOptions {
  // Leave the year out when it is the current one.
  omitCurrentYear?: boolean;
  now?: Date;
}

// Backend times in local time; times before 2000 are placeholders for
// "never" and show as nothing.
export function formatTime(value: string | null | undefined, options: TimeOptions = {}): string {
  if (!value) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime()) || date.getFullYear() < 2000) return '';
  const now = options.now ?? new Date();
  const withYear = !(options.omitCurrentYear && date.getFullYear() === now.getFullYear());
  const day = date.toLocaleDateString(undefined, {
    day: 'numeric',
    month: 'short',
    ...(withYear ? { year: 'numeric' } : {}),
  });
  const time = date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  return `${day}, ${time}`;
}
