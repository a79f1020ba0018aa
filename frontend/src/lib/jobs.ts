// The jobs the activity bar shows, and cancelling them: the backend's list
// (or the followed operation when the backend cannot list jobs) and the
// archive job this page follows.

import { cancelActiveJobs, type ActiveJob } from '../api/app';
import { cancelCopyQueue } from '../api/copy';
import { errorText } from '../api/call';
import { cancelOperation } from '../api/operations';
import { confirm } from '../components/Dialog';
import { activity, withReading } from './activity';
import { archiveState, jobFinished } from './archive';
import { formatCount } from './formats';
import { notices } from './notices';
import { operationPercent, operations } from './operations';
import { archiveJobLabel, kindLabel } from './verdicts';
import { shownName } from './names';

export function shownJobs(): ActiveJob[] {
  const jobs: ActiveJob[] = [];
  if (activity.available.value) {
    const op = operations.status.value;
    for (const job of activity.status.value.jobs) {
      if (op && job.source === 'operation' && job.id === op.id) {
        jobs.push({ ...job, percent: operationPercent(op), bytesDone: op.bytesRead, bytesTotal: op.totalBytes });
      } else {
        jobs.push(withReading(job));
      }
    }
  } else {
    const op = operations.status.value;
    if (op && op.state === 'running') {
      jobs.push({
        id: op.id,
        source: 'operation',
        kind: op.kind,
        label: kindLabel(op.kind),
        writing: op.kind === 'copy' || op.kind === 'mhlCreate',
        percent: operationPercent(op),
        filesDone: 0,
        filesTotal: 0,
        bytesDone: op.bytesRead,
        bytesTotal: op.totalBytes,
        cancelRequested: op.cancelRequested,
        ...(op.source ? { path: op.source } : {}),
      });
    }
  }
  const aj = archiveState.job.value;
  if (aj && !jobFinished(aj)) {
    const p = aj.progress ?? {};
    const bytesTotal = p.bytesTotal ?? -1;
    const bytesDone = p.bytesDone ?? 0;
    jobs.push({
      id: aj.id,
      source: 'archive',
      kind: 'archive',
      label: archiveJobLabel(aj.kind, archiveState.jobName.value),
      writing: false,
      percent: bytesTotal > 0 ? (bytesDone / bytesTotal) * 100 : -1,
      filesDone: p.filesDone ?? 0,
      filesTotal: p.filesTotal ?? 0,
      bytesDone,
      bytesTotal,
      cancelRequested: aj.cancelRequested === true,
    });
  }
  return jobs;
}

async function cancelOne(job: ActiveJob): Promise<void> {
  if (job.source === 'queue') await cancelCopyQueue(job.id);
  else if (job.source === 'archive') await archiveState.cancelJob();
  else if (!activity.available.value) await operations.cancel();
  else await cancelOperation(job.id);
}

export async function cancelJobs(targets: ActiveJob[], all: boolean): Promise<void> {
  const writing = targets.some((j) => j.writing);
  const yes = await confirm({
    title: all ? 'Cancel every running job?' : `Cancel ${shownName(targets[0]!.label)}?`,
    body: writing
      ? 'Unfinished copies are removed, so no unverified file is left behind. The report records the copy as cancelled.'
      : 'The check stops now and is recorded as incomplete, never as a clean result.',
    confirmLabel: all ? 'Cancel all jobs' : 'Cancel job',
    cancelLabel: 'Keep running',
    tone: 'danger',
  });
  if (!yes) return;
  try {
    if (all) {
      const backendJobs = targets.filter((j) => j.source !== 'archive');
      if (backendJobs.length > 0) {
        if (activity.available.value) await cancelActiveJobs();
        else for (const job of backendJobs) await cancelOne(job);
      }
      if (targets.some((j) => j.source === 'archive')) await archiveState.cancelJob();
    } else {
      await cancelOne(targets[0]!);
    }
    const what = targets.length === 1 ? shownName(targets[0]!.label) : formatCount(targets.length, 'running job', 'running jobs');
    notices.raise({ tone: 'info', text: `Cancelling ${what}. It stops after the current file.` });
  } catch (err) {
    notices.raise({ tone: 'danger', text: errorText(err, 'The job could not be cancelled') });
  }
  void activity.refresh();
}

