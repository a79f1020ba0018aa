// Words and headlines for states and verdicts, kept apart from the screens so
// every screen tells the same state the same way.

import { formatBytes, formatCount } from './formats';
import { shownName } from './names';

// The words of the operations' kinds, as the activity bar shows them.
export const kindLabels: Record<string, string> = {
  copy: 'Copy & Verify',
  mhlCreate: 'Writing an ASC MHL record',
  mhlVerify: 'Verifying ASC MHL',
  hash: 'Hashing',
  batch: 'Hashing files and folders',
  verifyManifest: 'Verifying a checksum list',
  manifest: 'Creating a checksum list',
  report: 'Making a report',
  evidence: 'Exporting an evidence ZIP',
};

export function kindLabel(kind: string): string {
  return kindLabels[kind] ?? (kind === 'queue' ? 'Copy & Verify' : kind);
}

// Phases of a copy as the activity bar names them.
export const activityPhases: Record<string, string> = {
  scanning: 'Reading the card',
  preflight: 'Checking space',
  copying: 'Copying',
  verifying: 'Verifying copies',
  mhl: 'Writing ASC MHL',
  done: 'Finishing',
};

// The same phases on the copy screen's run view.
export const runPhases: Record<string, string> = {
  scanning: 'Reading the card',
  preflight: 'Checking space on the drives',
  copying: 'Copying',
  verifying: 'Checking the copies',
  mhl: 'Writing ASC MHL',
  done: 'Finishing',
};

export type ViewId = 'copy' | 'verify' | 'archive' | 'reports' | 'settings' | 'help';

// The view a running job belongs to, for the rail's pulse and "Show job".
export function viewOfKind(kind: string): ViewId {
  switch (kind) {
    case 'copy':
    case 'queue':
      return 'copy';
    case 'report':
    case 'evidence':
      return 'reports';
    case 'archive':
      return 'archive';
    default:
      return 'verify';
  }
}

export function archiveJobLabel(kind: string, folderName: string): string {
  const verb = kind === 'add' ? 'Recording' : kind === 'rebuild' ? 'Recording again' : 'Checking';
  return `${verb} ${folderName ? shownName(folderName) : 'a watched folder'}`;
}

export function operationStateText(state: string, cancelRequested: boolean): string {
  if (state === 'running') return cancelRequested ? 'Cancelling: waiting for the current file to stop' : 'Running';
  if (state === 'cancelled') return 'Cancelled';
  if (state === 'failed') return 'Failed';
  return 'Completed';
}

// The amounts line of an operation's card. Without a total a finished
// operation has none to tell: its state says how it ended, and it is no
// longer at work.
export function operationAmountsText(status: {
  state: string;
  bytesRead: number;
  totalBytes: number;
  whole: boolean;
}): string {
  if (status.totalBytes >= 0) {
    return `${formatBytes(status.bytesRead)} of ${formatBytes(status.totalBytes)} ${status.whole ? 'in total' : 'for this file'}`;
  }
  return status.state === 'running' ? 'Working. The total is not known yet.' : '';
}

// A card of a copy queue, in the queue list of the run view.
export interface CardLike {
  state: string;
  verdict?: { outcome?: string; word?: string; headline?: string } | null;
}

export function cardWord(card: CardLike): string {
  switch (card.state) {
    case 'waiting':
      return 'Waiting';
    case 'running':
      return 'Copying';
    case 'problems':
      return 'Problems';
    case 'failed':
      return 'Failed';
    case 'canceled':
    case 'cancelled':
      return 'Cancelled';
    case 'not-run':
      return 'Not copied';
  }
  if (card.verdict?.word) return card.verdict.word;
  return card.state === 'verified' ? 'Passed' : card.state;
}

export type CopyVerdictWord = 'FAILED' | 'CANCELLED' | 'STOPPED' | 'ATTENTION' | 'PASSED';

export interface CopyVerdict {
  word: CopyVerdictWord;
  headline: string;
  tone: 'danger' | 'warning' | 'success';
}

const cardsText = (n: number) => formatCount(n, 'card', 'cards');

// The overall verdict of a finished copy queue: the first row that holds.
export function copyVerdict(cards: CardLike[], queueState: string): CopyVerdict {
  const total = cards.length;
  const failed = cards.filter((c) => c.state === 'failed' || c.state === 'problems').length;
  const passed = cards.filter((c) => c.state === 'verified').length;
  if (failed > 0) {
    return {
      word: 'FAILED',
      tone: 'danger',
      headline:
        total === 1
          ? 'The copy did not pass. Keep the card and do not format it.'
          : `${failed} of ${cardsText(total)} did not pass. Keep those cards and do not format them.`,
    };
  }
  if (cards.some((c) => c.state === 'canceled') || queueState === 'cancelled') {
    return {
      word: 'CANCELLED',
      tone: 'warning',
      headline:
        passed > 0
          ? `Cancelled after ${cardsText(passed)} passed. The rest were not fully copied.`
          : 'Cancelled. The card was not fully copied, so keep it.',
    };
  }
  const notRun = cards.filter((c) => c.state === 'not-run').length;
  if (notRun > 0) {
    return {
      word: 'STOPPED',
      tone: 'warning',
      headline: `Stopped as asked: ${cardsText(passed)} passed, ${cardsText(notRun)} not copied yet.`,
    };
  }
  if (cards.some((c) => c.verdict?.outcome === 'attention')) {
    return {
      word: 'ATTENTION',
      tone: 'warning',
      headline:
        total === 1
          ? 'Every copy matches the card, but something below needs a look.'
          : `All ${cardsText(total)} match their copies, but something below needs a look.`,
    };
  }
  return {
    word: 'PASSED',
    tone: 'success',
    headline:
      total === 1
        ? 'Every copy was read back and matches the card.'
        : `All ${cardsText(total)} passed. Every copy was read back and matches its card.`,
  };
}

// The last result of a scheduled check as the task runner reports it.
export function taskResultWords(result: number | string | null | undefined): string {
  let code: number;
  if (typeof result === 'string') {
    const text = result.trim();
    code = /^0x[0-9a-f]+$/i.test(text) ? parseInt(text.slice(2), 16) : Number(text);
  } else {
    code = typeof result === 'number' ? result : NaN;
  }
  switch (code) {
    case 0:
      return 'the last check found nothing wrong';
    case 1:
      return 'the last check stopped with an error';
    case 2:
      return 'the last check found problems';
    case 5:
      return 'the last check was incomplete or the drive was not connected';
    case 267011:
      return 'it has not run yet';
    case 267009:
      return 'it is running now';
  }
  return `it last finished with code ${String(result ?? '')}`;
}
