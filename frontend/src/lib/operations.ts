// The runner of long backend requests: one operation followed at a time,
// started in the background and read every 300 ms until it ends.

import { signal } from '@preact/signals';
import { forget, recall, remember } from './resume';
import { hasMethod } from './transport';
import { decodeAnswer, errorText, MissingMethodError } from '../api/call';
import type { Decoder } from '../api/decode';
import {
  callDirect,
  cancelOperation,
  getOperation,
  lastOperation,
  startOperation,
  type DirectMethod,
  type OperationStatus,
} from '../api/operations';

export type { OperationStatus };

interface Route {
  kind: string;
  field: string;
  direct?: { method: DirectMethod; result: string };
}

export const operationRoutes: Record<string, Route> = {
  '/api/v1/hash': { kind: 'hash', field: 'hash', direct: { method: 'Hash', result: 'results' } },
  '/api/v1/hash/batch': { kind: 'batch', field: 'batch', direct: { method: 'BatchHash', result: 'batch' } },
  '/api/v1/reports/generate': { kind: 'report', field: 'report', direct: { method: 'GenerateReport', result: 'report' } },
  '/api/v1/manifest/generate': {
    kind: 'manifest',
    field: 'manifest',
    direct: { method: 'GenerateManifest', result: 'manifest' },
  },
  '/api/v1/manifest/verify': {
    kind: 'verifyManifest',
    field: 'verification',
    direct: { method: 'VerifyManifest', result: 'verification' },
  },
  '/api/v1/evidence/export': {
    kind: 'evidence',
    field: 'evidence',
    direct: { method: 'ExportEvidence', result: 'evidence' },
  },
  '/api/v1/copy': { kind: 'copy', field: 'copy' },
  '/api/v1/mhl/create': { kind: 'mhlCreate', field: 'mhlCreate' },
  '/api/v1/mhl/verify': { kind: 'mhlVerify', field: 'mhlVerify' },
};

export const texts = {
  busy: 'Another operation is running. Wait for it or cancel it first.',
  unavailable: 'This operation is unavailable in the installed desktop build. Update Tallyvane and retry.',
  cancelled: 'Operation cancelled. No successful result was returned.',
  failed: 'Operation failed',
  noResult: 'Operation completed without a result',
  directFailed: 'Desktop operation failed',
  // `why` may end a sentence of its own.
  progress: (why: string) => `Cannot read progress: ${why.replace(/\.$/, '')}. Retrying; the operation may still be running.`,
  cancelFailed: (why: string) => `Cancellation request failed: ${why}`,
};

export interface RunnerDeps {
  start: (operation: Record<string, unknown>) => Promise<OperationStatus>;
  read: (id: string) => Promise<OperationStatus>;
  last: () => Promise<OperationStatus | null>;
  cancel: (id: string) => Promise<OperationStatus>;
  direct: (method: DirectMethod, request: unknown) => Promise<unknown>;
  sleep: (ms: number) => Promise<void>;
  has: (method: string) => boolean;
}

const defaultDeps: RunnerDeps = {
  start: startOperation,
  read: getOperation,
  last: lastOperation,
  cancel: cancelOperation,
  direct: callDirect,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  has: (method) => hasMethod(method),
};

const backgroundMethods = ['StartOperation', 'GetOperation', 'CancelOperation'];

// The one progress figure of an operation, wherever it is shown: the
// share of its bytes done, 100 when it has none, -1 while not known.
export function operationPercent(status: Pick<OperationStatus, 'bytesRead' | 'totalBytes'>): number {
  if (status.totalBytes < 0) return -1;
  if (status.totalBytes === 0) return 100;
  return Math.min(100, (status.bytesRead / status.totalBytes) * 100);
}

const operationKey = 'operation';

// The last operation started from this window as a page that loads again
// finds it: kept after it ends too, since the page may load again at any
// moment after its end was read and before (or long after) it was shown.
// The backend keeps the result until the next operation begins, and the
// next operation's record takes this one's place. `dismissed` is set once
// its card was dismissed, so the card does not come back.
interface Kept {
  id: string;
  path: string;
  name?: string;
  request?: unknown;
  dismissed?: boolean;
}

// A start whose answer the page has not had yet. A page that loads again in
// that moment finds the work, if it began, as the backend's newest operation
// when that is not the one kept before (`after`).
const startingKey = 'operation-start';

interface Starting {
  path: string;
  name: string;
  request?: unknown;
  after: string;
}

// `failure` is the error text of work that failed; `result` is then what it
// left in place all the same, when anything.
type Resumer = (result: Record<string, unknown> | undefined, request: unknown, failure?: string) => void;

// How an operation that is no longer running ended, in the texts a page
// that waited for it would have failed with.
function ending(status: OperationStatus): { result?: Record<string, unknown>; failure?: string } {
  if (status.state === 'cancelled') return { failure: texts.cancelled };
  if (status.state === 'failed') return { result: status.result, failure: status.error?.trim() ? status.error : texts.failed };
  if (!status.result) return { failure: texts.noResult };
  return { result: status.result };
}

// Work that failed. Its result, when it has one, is what the work left in
// place despite the failure (a checksum list saved with unreadable items).
export class OperationFailure extends Error {
  constructor(
    message: string,
    readonly result?: Record<string, unknown>,
  ) {
    super(message);
  }
}

// How a screen shows one kind of work: its decoded result with the request
// it answers, or the failure (an Error, an OperationFailure, or an answer of
// another shape) with its request when known. The request is missing only
// for work kept by a page from before it was remembered with its request.
export interface Shown<T, R> {
  done: (value: T, request: R | undefined) => void;
  failed: (err: unknown, request?: R) => void;
}

export class OperationRunner {
  // The followed operation's last status and the runner's error text.
  readonly status = signal<OperationStatus | null>(null);
  readonly error = signal('');
  // Told whenever a progress read fails, so the frame can raise a notice.
  onProgressError: ((text: string) => void) | null = null;

  constructor(private readonly deps: RunnerDeps = defaultDeps) {}

  // What is kept for a page that loads again, as last written.
  private kept: Kept | null = null;

  running(): boolean {
    return this.status.value?.state === 'running';
  }

  // Runs one request and answers its result wrapper, decoded by `decode`
  // when given; fails with the texts above, or the page's error text when
  // the result has another shape.
  run(path: string, request: unknown): Promise<Record<string, unknown>>;
  run<T>(path: string, request: unknown, decode: Decoder<T>, name?: string): Promise<T>;
  async run<T>(path: string, request: unknown, decode?: Decoder<T>, name?: string): Promise<T | Record<string, unknown>> {
    const { result, from } = await this.runToResult(path, request, name ?? path);
    return decode ? decodeAnswer(from, decode, result) : result;
  }

  // A kind of work a screen starts and shows. Its result reaches `done`
  // (with the request it answers) and its failure `failed`, whether the page
  // waited for it or loaded again while it ran: a screen that starts work
  // through here cannot forget to take it back after a reload. `name` tells
  // apart two uses of one path (a hashed text and a hashed file).
  follow<T, R>(name: string, path: string, decode: Decoder<T>, shown: Shown<T, R>): (request: R) => Promise<void> {
    this.whenResumed(name, (result, request, failure) => {
      if (failure !== undefined || result === undefined) {
        shown.failed(new OperationFailure(failure ?? texts.noResult, result), request as R | undefined);
        return;
      }
      let value: T;
      try {
        value = decodeAnswer('GetOperation', decode, result);
      } catch (err) {
        shown.failed(err);
        return;
      }
      shown.done(value, request as R | undefined);
    });
    this.namesByPath.set(path, [...(this.namesByPath.get(path) ?? []), name]);
    return async (request) => {
      let value: T;
      try {
        value = await this.run(path, request, decode, name);
      } catch (err) {
        shown.failed(err, request);
        return;
      }
      shown.done(value, request);
    };
  }

  private async runToResult(
    path: string,
    request: unknown,
    name: string,
  ): Promise<{ result: Record<string, unknown>; from: string }> {
    const route = operationRoutes[path];
    if (!route) throw new Error(texts.unavailable);
    if (this.running()) throw new Error(texts.busy);
    this.error.value = '';
    if (!backgroundMethods.every((m) => this.deps.has(m))) return this.runDirect(route, request);
    let started: OperationStatus;
    const starting: Starting = { path, name, request, after: recall<Kept>(operationKey)?.id ?? '' };
    remember(startingKey, starting);
    try {
      started = await this.deps.start({ kind: route.kind, [route.field]: request });
    } catch (err) {
      forget(startingKey);
      if (err instanceof MissingMethodError) return this.runDirect(route, request);
      throw new Error(errorText(err, texts.directFailed));
    }
    this.keep({ path, name, request, id: started.id });
    forget(startingKey);
    const status = await this.followToEnd(started);
    const { result, failure } = ending(status);
    if (status.state === 'failed') throw new OperationFailure(failure!, result);
    if (failure !== undefined) throw new Error(failure);
    return { result: result!, from: 'GetOperation' };
  }

  private keep(kept: Kept): void {
    this.kept = kept;
    remember(operationKey, kept);
  }

  // Reads the operation until it ends.
  private async followToEnd(first: OperationStatus): Promise<OperationStatus> {
    let status = first;
    this.status.value = status;
    while (status.state === 'running') {
      await this.deps.sleep(300);
      try {
        status = await this.deps.read(status.id);
        this.status.value = status;
        this.error.value = '';
      } catch (err) {
        const text = texts.progress(errorText(err, 'no answer'));
        this.error.value = text;
        this.onProgressError?.(text);
        await this.deps.sleep(1000);
      }
    }
    return status;
  }

  // What shows the result of an operation this page started before it
  // reloaded, by the name it was run under (its path unless named). A result
  // that ends before its screen has said how to show it waits for it.
  private readonly resumers = new Map<string, Resumer>();
  private readonly unclaimed = new Map<string, { result?: Record<string, unknown>; request: unknown; failure?: string }>();

  private readonly namesByPath = new Map<string, string[]>();

  // A record without a name: the one kind followed on its path, else the path.
  private nameOfPath(path: string): string {
    const names = this.namesByPath.get(path) ?? [];
    return names.length === 1 ? names[0]! : path;
  }

  whenResumed(name: string, show: Resumer): void {
    this.resumers.set(name, show);
    const waiting = this.unclaimed.get(name);
    if (waiting) {
      this.unclaimed.delete(name);
      show(waiting.result, waiting.request, waiting.failure);
    }
  }

  // Finds the last operation started before the page loaded again, follows
  // it on while it runs, and hands how it ended, success or failure with its
  // reason, to what shows that kind; the card says why it failed.
  async resume(): Promise<void> {
    if (this.status.value !== null) return;
    const begun = await this.begunUnanswered();
    const kept = begun?.kept ?? recall<Kept>(operationKey);
    if (!kept || typeof kept.id !== 'string' || kept.id === '' || this.status.value !== null) return;
    if (typeof kept.path !== 'string') {
      forget(operationKey);
      return;
    }
    const name = typeof kept.name === 'string' ? kept.name : this.nameOfPath(kept.path);
    let first: OperationStatus;
    try {
      first = begun?.status ?? (await this.deps.read(kept.id));
    } catch {
      forget(operationKey);
      return;
    }
    this.kept = { ...kept, name };
    // A card dismissed before the page loaded again stays away.
    const status = kept.dismissed === true && first.state !== 'running' ? first : await this.followToEnd(first);
    const { result, failure } = ending(status);
    if (failure !== undefined && this.status.peek()?.id === status.id) this.error.value = failure;
    this.deliver(name, result, kept.request, failure);
  }

  // The work of a start the page loaded again before it had the answer of:
  // kept from now on as any started work is. Without it the page would take
  // up the work kept before, whose result that start has since dropped.
  private async begunUnanswered(): Promise<{ kept: Kept; status: OperationStatus } | null> {
    const starting = recall<Starting>(startingKey);
    if (!starting) return null;
    const route = typeof starting.path === 'string' ? operationRoutes[starting.path] : undefined;
    let last: OperationStatus | null = null;
    if (route && this.deps.has('LastOperation')) {
      try {
        last = await this.deps.last();
      } catch {
        last = null;
      }
    }
    forget(startingKey);
    if (!route || !last || last.id === starting.after || last.kind !== route.kind) return null;
    const name = typeof starting.name === 'string' ? starting.name : this.nameOfPath(starting.path);
    const kept: Kept = { id: last.id, path: starting.path, name, request: starting.request };
    this.keep(kept);
    return { kept, status: last };
  }

  private deliver(name: string, result: Record<string, unknown> | undefined, request: unknown, failure?: string): void {
    const show = this.resumers.get(name);
    if (show) show(result, request, failure);
    else this.unclaimed.set(name, { result, request, failure });
  }

  private async runDirect(route: Route, request: unknown): Promise<{ result: Record<string, unknown>; from: string }> {
    if (!route.direct) throw new Error(texts.unavailable);
    try {
      const answer = await this.deps.direct(route.direct.method, request);
      return { result: { [route.direct.result]: answer }, from: route.direct.method };
    } catch (err) {
      if (err instanceof MissingMethodError) throw new Error(texts.unavailable);
      throw new Error(errorText(err, texts.directFailed));
    }
  }

  async cancel(): Promise<void> {
    const status = this.status.value;
    if (!status || status.state !== 'running' || status.cancelRequested) return;
    try {
      this.status.value = await this.deps.cancel(status.id);
    } catch (err) {
      this.error.value = texts.cancelFailed(errorText(err, 'no answer'));
    }
  }

  // Leaves a finished operation's card, also for a page that loads again.
  dismiss(): void {
    if (!this.running()) {
      if (this.kept && this.status.peek()?.id === this.kept.id) this.keep({ ...this.kept, dismissed: true });
      this.status.value = null;
      this.error.value = '';
    }
  }
}

export const operations = new OperationRunner();
