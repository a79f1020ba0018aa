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
  cancel: (id: string) => Promise<OperationStatus>;
  direct: (method: DirectMethod, request: unknown) => Promise<unknown>;
  sleep: (ms: number) => Promise<void>;
  has: (method: string) => boolean;
}

const defaultDeps: RunnerDeps = {
  start: startOperation,
  read: getOperation,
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

export class OperationRunner {
  // The followed operation's last status and the runner's error text.
  readonly status = signal<OperationStatus | null>(null);
  readonly error = signal('');
  // Told whenever a progress read fails, so the frame can raise a notice.
  onProgressError: ((text: string) => void) | null = null;

  constructor(private readonly deps: RunnerDeps = defaultDeps) {}

  running(): boolean {
    return this.status.value?.state === 'running';
  }

  // Runs one request and answers its result wrapper, decoded by `decode`
  // when given; fails with the texts above, or the page's error text when
  // the result has another shape.
  run(path: string, request: unknown): Promise<Record<string, unknown>>;
  run<T>(path: string, request: unknown, decode: Decoder<T>): Promise<T>;
  async run<T>(path: string, request: unknown, decode?: Decoder<T>): Promise<T | Record<string, unknown>> {
    const { result, from } = await this.runToResult(path, request);
    return decode ? decodeAnswer(from, decode, result) : result;
  }

  private async runToResult(path: string, request: unknown): Promise<{ result: Record<string, unknown>; from: string }> {
    const route = operationRoutes[path];
    if (!route) throw new Error(texts.unavailable);
    if (this.running()) throw new Error(texts.busy);
    this.error.value = '';
    if (!backgroundMethods.every((m) => this.deps.has(m))) return this.runDirect(route, request);
    let started: OperationStatus;
    try {
      started = await this.deps.start({ kind: route.kind, [route.field]: request });
    } catch (err) {
      if (err instanceof MissingMethodError) return this.runDirect(route, request);
      throw new Error(errorText(err, texts.directFailed));
    }
    const status = await this.followToEnd(started, path);
    if (status.state === 'cancelled') throw new Error(texts.cancelled);
    if (status.state === 'failed') throw new Error(status.error?.trim() ? status.error : texts.failed);
    if (!status.result) throw new Error(texts.noResult);
    return { result: status.result, from: 'GetOperation' };
  }

  // Reads the operation until it ends; while it runs, its id is kept for a
  // page that loads again.
  private async followToEnd(first: OperationStatus, path: string): Promise<OperationStatus> {
    let status = first;
    this.status.value = status;
    remember(operationKey, { id: status.id, path });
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
    forget(operationKey);
    return status;
  }

  // The screens that can show the result of an operation this page started
  // before it reloaded, by request path.
  private readonly resumers = new Map<string, (result: Record<string, unknown>) => void>();

  whenResumed(path: string, show: (result: Record<string, unknown>) => void): void {
    this.resumers.set(path, show);
  }

  // Finds the operation followed before the page reloaded and follows it on;
  // its result goes to the screen that asked for it, a failure to the card.
  async resume(): Promise<void> {
    const kept = recall<{ id: string; path: string }>(operationKey);
    if (!kept || typeof kept.id !== 'string' || kept.id === '' || this.status.value !== null) return;
    let first: OperationStatus;
    try {
      first = await this.deps.read(kept.id);
    } catch {
      forget(operationKey);
      return;
    }
    const status = await this.followToEnd(first, kept.path);
    if (status.state === 'cancelled') this.error.value = texts.cancelled;
    else if (status.state === 'failed') this.error.value = status.error?.trim() ? status.error : texts.failed;
    else if (status.result) this.resumers.get(kept.path)?.(status.result);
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

  // Leaves a finished operation's card.
  dismiss(): void {
    if (!this.running()) {
      this.status.value = null;
      this.error.value = '';
    }
  }
}

export const operations = new OperationRunner();
