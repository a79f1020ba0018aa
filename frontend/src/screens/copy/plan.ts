// The copy screen's plan without a view: what is sent to the backend, why the
// copy cannot start yet, the preset fingerprint, the timers that save the
// settings and check the plan, and the summary put on the clipboard.

import { AnswerError } from '../../api/call';
import type {
  CopySettings,
  DestinationResult,
  NamingPreset,
  PlanCard,
  PlanRequest,
  PresetValues,
  QueueJob,
  QueueStatus,
  StartRequest,
} from '../../api/copy';
import { formatBytes, formatCount, formatDuration } from '../../lib/formats';
import { byteLength, fitName, nameLimitBytes } from '../../lib/names';
import type { Timers } from '../../lib/timers';
import { cardWord, copyVerdict } from '../../lib/verdicts';

export const offeredAlgorithms = ['xxh64', 'xxh3', 'xxh128', 'md5', 'sha1', 'sha256', 'blake3'] as const;
export const mhlCapableAlgorithms: readonly string[] = ['xxh64', 'xxh3', 'xxh128', 'md5', 'sha1'];
export const maxDestinations = 4;
export const namingTokens = ['{date}', '{label}', '{reel}', '{card}', '{counter}'] as const;

export const settingsSaveMs = 600;
export const planCheckMs = 400;
export const queuePollMs = 400;

export function mhlPossible(algorithms: readonly string[]): boolean {
  return algorithms.some((a) => mhlCapableAlgorithms.includes(a));
}

// ASC MHL is written only when wanted and one chosen checksum can carry it.
export function effectiveWriteMhl(settings: Pick<CopySettings, 'algorithms' | 'writeMhl'>): boolean {
  return settings.writeMhl && mhlPossible(settings.algorithms);
}

// Destinations are one when they differ only in trailing separators. Names
// that differ in letter case are two folders on this system.
export function destinationKey(path: string): string {
  const trimmed = path.trim().replace(/\/+$/, '');
  return trimmed === '' ? path.trim() : trimmed;
}

export function sameDestination(a: string, b: string): boolean {
  return destinationKey(a) === destinationKey(b);
}

// The name a card's copy is watched under in Archive: the card and, in
// brackets, the drive it was copied to. Too long for the name rule, the card
// gives way first (to no less than half the name), so that one card watched
// on two drives still has two names; what is left over is cut at the end.
export function watchName(card: string, root: string): string {
  const suffix = ` (${root.replace(/\/+$/, '') || root})`;
  if (byteLength(`${card}${suffix}`.trim()) <= nameLimitBytes) return `${card}${suffix}`;
  const room = Math.max(nameLimitBytes - byteLength(suffix), nameLimitBytes / 2);
  return fitName(`${fitName(card, room)}${suffix}`);
}

export function namingTemplate(customNaming: boolean, template: string): string {
  if (customNaming) return template;
  return template.trim() === '' ? 'label' : template;
}

// The template a naming choice expands to: a preset's own, else the pattern.
export function expandedTemplate(template: string, presets: readonly NamingPreset[]): string {
  return presets.find((p) => p.name === template)?.template ?? template;
}

export function usesReelOrCard(template: string, presets: readonly NamingPreset[]): boolean {
  const t = expandedTemplate(template, presets);
  return t.includes('{reel}') || t.includes('{card}');
}

export function planRequest(
  cards: readonly PlanCard[],
  destinations: readonly string[],
  settings: CopySettings,
  customNaming: boolean,
  failOnConflict: boolean,
): PlanRequest {
  return {
    cards: cards.map((c) => ({ name: c.name, sources: [...c.sources], reel: c.reel, card: c.card })),
    destinations: [...destinations],
    algorithms: [...settings.algorithms],
    writeMhl: effectiveWriteMhl(settings),
    naming: { template: namingTemplate(customNaming, settings.namingTemplate), failOnConflict },
  };
}

// What the start request adds to the plan: job details, and the report
// folder only when one was chosen.
export function startRequest(plan: PlanRequest, settings: CopySettings): StartRequest {
  const request: StartRequest = { ...plan, details: { ...settings.details } };
  if (settings.reportFolder.trim() !== '') request.reportFolder = settings.reportFolder;
  return request;
}

export interface BlockInput {
  cards: number;
  typedPath: string;
  destinations: number;
  algorithms: number;
  customNaming: boolean;
  pattern: string;
  checkError: string;
  // A check is waiting for its timer or its answer, or the answer is for an older plan.
  checkPending: boolean;
  checkOk: boolean;
  conflicts: number;
}

// The first reason that keeps the copy from starting; empty when none.
export function blockingReason(s: BlockInput): string {
  if (s.cards === 0) {
    return s.typedPath.trim() !== ''
      ? 'Press Add to queue to add the typed path, then start.'
      : 'Add a card or folder to copy.';
  }
  if (s.destinations === 0) return 'Choose at least one backup drive.';
  if (s.algorithms === 0) return 'Choose at least one checksum under Checksums.';
  if (s.customNaming && s.pattern.trim() === '') return 'Type a pattern under Folder names, or choose a naming preset.';
  if (s.checkError !== '') return s.checkError;
  if (s.checkPending) return 'Checking the drives…';
  if (!s.checkOk) return 'Fix the problems listed under This copy cannot start yet, then start.';
  if (s.conflicts > 0) return 'A folder name is already taken. See Folder names.';
  return '';
}

export function readyText(cards: number, destinations: number, bytesPerDrive: number): string {
  return `${formatCount(cards, 'card', 'cards')} to ${formatCount(destinations, 'backup drive', 'backup drives')} · ${formatBytes(
    bytesPerDrive,
  )} per drive. You can stop after any card.`;
}

// The values a preset is compared by: the algorithms sorted and the ASC MHL
// wish as it would act.
export function presetFingerprint(v: PresetValues): string {
  return JSON.stringify([
    v.details.project,
    v.details.client,
    v.details.operator,
    v.details.note,
    v.namingTemplate,
    v.failOnConflict,
    [...v.algorithms].sort(),
    v.writeMhl && mhlPossible(v.algorithms),
    v.reportFolder,
  ]);
}

// Saves the settings a while after the last change. The first value (what
// was read on opening) and values equal to the last one sent are not sent.
export class SettingsSaver {
  private timer: unknown = null;
  private last: string | null = null;

  constructor(
    private readonly send: (settings: SavedSettings) => Promise<unknown>,
    private readonly timers: Timers,
    private readonly delayMs = settingsSaveMs,
  ) {}

  // The value read on opening: remembered as already sent.
  opened(settings: CopySettings): void {
    this.last = JSON.stringify(savedShape(settings));
  }

  changed(settings: CopySettings): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = this.timers.set(() => {
      this.timer = null;
      const shape = savedShape(settings);
      const key = JSON.stringify(shape);
      if (this.last === null || key === this.last) {
        this.last = key;
        return;
      }
      this.last = key;
      this.send(shape).catch(() => {
        // A setting that could not be remembered changes nothing about the copy.
      });
    }, this.delayMs);
  }
}

// The settings as they are remembered: the default folder is the backend's own.
export type SavedSettings = Omit<CopySettings, 'defaultReportFolder'>;

function savedShape(s: CopySettings): SavedSettings {
  return {
    details: { ...s.details },
    reportFolder: s.reportFolder,
    namingTemplate: s.namingTemplate,
    algorithms: [...s.algorithms],
    writeMhl: s.writeMhl,
  };
}

// A failure shown by the screen's own text, unless the answer came in a shape
// the page cannot read: then that is said, as it is not the operator's to fix.
export function failureText(err: unknown, fixed: string): string {
  return err instanceof AnswerError ? err.message : fixed;
}

export interface CheckAnswer<C = unknown, P = unknown> {
  check: C | null;
  preview: P | null;
  error: string;
}

// Checks the plan a while after its last change; only the answer to the
// newest plan is kept.
export class PlanChecker<C = unknown, P = unknown> {
  private timer: unknown = null;
  private ticket = 0;

  constructor(
    private readonly ask: (plan: PlanRequest) => Promise<[C, P]>,
    private readonly apply: (answer: CheckAnswer<C, P> | null, pending: boolean) => void,
    private readonly timers: Timers,
    private readonly delayMs = planCheckMs,
  ) {}

  changed(plan: PlanRequest): void {
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    const ticket = ++this.ticket;
    if (plan.cards.length === 0 || plan.destinations.length === 0) {
      this.apply(null, false);
      return;
    }
    this.apply(null, true);
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.ask(plan).then(
        ([check, preview]) => {
          if (ticket === this.ticket) this.apply({ check, preview, error: '' }, false);
        },
        (err: unknown) => {
          if (ticket !== this.ticket) return;
          this.apply({ check: null, preview: null, error: failureText(err, 'The drives could not be checked') }, false);
        },
      );
    }, this.delayMs);
  }
}

// --- The finished queue -----------------------------------------------------

export function mhlText(dest: DestinationResult, asked: boolean): string {
  if ((dest.mhlGenerations ?? []).length > 0) return 'ASC MHL written';
  return asked ? 'ASC MHL not written' : 'ASC MHL off';
}

// A card's word in capitals when it has no verdict word of its own.
export function cardVerdictWord(job: QueueJob): string {
  return job.verdict?.word || cardWord(job).toUpperCase();
}

export function queueDuration(status: QueueStatus): string {
  const start = Date.parse(status.summary?.startedAt || status.startedAt);
  const end = Date.parse(status.summary?.completedAt || status.completedAt || '');
  if (!Number.isFinite(start) || !Number.isFinite(end) || end < start) return '';
  return formatDuration((end - start) / 1000);
}

// The files as the cards' verdicts count them, so that "1 of 5 files FAILED"
// stands beside 5 files, not the 4 that were copied.
export function queueFiles(status: QueueStatus): number {
  if (status.jobs.some((j) => j.verdict?.files !== undefined)) {
    return status.jobs.reduce((n, j) => n + (j.verdict?.files ?? j.result?.files ?? 0), 0);
  }
  return status.summary?.files ?? status.jobs.reduce((n, j) => n + (j.result?.files ?? 0), 0);
}

export function queueBytes(status: QueueStatus): number {
  return status.summary?.bytes ?? status.jobs.reduce((n, j) => n + (j.result?.bytes ?? 0), 0);
}

export function countsLine(status: QueueStatus, destinations: number): string {
  return [
    formatCount(status.jobs.length, 'card', 'cards'),
    formatCount(queueFiles(status), 'file', 'files'),
    formatBytes(queueBytes(status)),
    formatCount(destinations, 'backup drive', 'backup drives'),
    queueDuration(status),
  ]
    .filter((p) => p !== '')
    .join(' · ');
}

// One drive's counts on the result, grouped as every other count is.
export function destinationCounts(dest: DestinationResult, mhlAsked: boolean): string {
  const n = (v: number | undefined) => (v ?? 0).toLocaleString('en-US');
  return `${n(dest.copied)} copied · ${n(dest.alreadyThere)} already there · ${n(dest.verified)} checked · ${mhlText(dest, mhlAsked)}`;
}

// The plain-text summary put on the clipboard, one line each.
export function copySummary(status: QueueStatus, destinations: number, mhlAsked: boolean): string {
  const verdict = copyVerdict(status.jobs, status.state);
  const lines = [`${verdict.word} · Tallyvane verified offload`, countsLine(status, destinations)];
  for (const job of status.jobs) {
    const dests = job.result?.destinations ?? [];
    let line = `- ${job.name}: ${cardVerdictWord(job)}`;
    if (dests.length > 0) {
      const parts = dests.map((d) => {
        const bits = [`${d.verified ?? 0} verified`];
        if ((d.failed ?? 0) > 0) bits.push(`${d.failed} failed`);
        bits.push(mhlText(d, mhlAsked));
        return `${d.root} (${bits.join(', ')})`;
      });
      line += ` on ${parts.join(', ')}`;
    } else {
      line += `. ${job.error || job.verdict?.headline || cardWord(job)}`;
    }
    lines.push(line);
  }
  const reports = status.jobs.flatMap((j) => j.reports ?? []);
  if (reports.length === 1) lines.push(`Report: ${reports[0]}`);
  else if (reports.length > 1) {
    lines.push('Reports:');
    for (const r of reports) lines.push(`- ${r}`);
  }
  return lines.join('\n');
}

export interface ProblemRow {
  card: string;
  kind: 'error' | 'stopped' | 'preflight' | 'missing' | 'failed' | 'skipped';
  path: string;
  // The drive the problem is on; empty when it concerns the card itself.
  destination: string;
  text: string;
}

// Every problem of a finished queue, per card in order.
export function problemRows(status: QueueStatus): ProblemRow[] {
  const rows: ProblemRow[] = [];
  for (const job of status.jobs) {
    const cancelled = job.state === 'canceled';
    if (job.error) rows.push({ card: job.name, kind: cancelled ? 'stopped' : 'error', path: '', destination: '', text: job.error });
    for (const p of job.preflight?.problems ?? []) rows.push({ card: job.name, kind: 'preflight', path: '', destination: '', text: p });
    for (const issue of job.result?.issues ?? []) {
      const missing = cancelled || issue.problem.startsWith('not copied') || issue.problem.includes('missing');
      rows.push({
        card: job.name,
        kind: missing ? 'missing' : 'failed',
        path: issue.path,
        destination: issue.destination ?? '',
        text: issue.problem,
      });
    }
    for (const s of job.result?.skipped ?? []) rows.push({ card: job.name, kind: 'skipped', path: s, destination: '', text: 'Skipped, not copied' });
  }
  return rows;
}

export const problemsPageSize = 200;

// The ASC MHL sentence when none was asked for. A queue found again without
// the plan it was started with (another window's, or one whose page lost its
// kept plan) has no known checksums, and its sentence gives no reason rather
// than a wrong one.
export function mhlOffNote(algorithms: readonly string[] | null): string {
  if (algorithms === null) return 'ASC MHL was not written for this copy.';
  return `ASC MHL was not written: ${
    mhlPossible(algorithms) ? 'it was turned off for this copy' : 'it needs xxHash, MD5 or SHA-1 and none was chosen'
  }.`;
}
