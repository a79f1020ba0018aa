// The long requests of the Verify and Reports screens: starting, reading and
// cancelling a background operation, the same requests made directly on a
// backend without background operations, the backend's capabilities, and
// the results each kind of operation delivers.

import { request } from './call';
import { anything, dictionary, fields, flag, list, listOrEmpty, number, optional, text, withDefault, type Decoder } from './decode';

// ---- Background operations

export interface OperationStatus {
  id: string;
  kind: string;
  state: string;
  source?: string;
  bytesRead: number;
  totalBytes: number;
  wholeJob?: boolean;
  cancelRequested: boolean;
  result?: Record<string, unknown>;
  error?: string;
  startedAt?: string;
  completedAt?: string;
}

export const operationStatus: Decoder<OperationStatus> = fields({
  id: text,
  kind: text,
  state: text,
  source: optional(text),
  bytesRead: withDefault(number, 0),
  totalBytes: withDefault(number, -1),
  wholeJob: optional(flag),
  cancelRequested: withDefault(flag, false),
  result: optional(dictionary(anything)),
  error: optional(text),
  startedAt: optional(text),
  completedAt: optional(text),
});

// `operation` is { kind, [its request member]: request }.
export const startOperation = (operation: Record<string, unknown>): Promise<OperationStatus> =>
  request('StartOperation', operationStatus, operation);

export const getOperation = (id: string): Promise<OperationStatus> => request('GetOperation', operationStatus, id);

// The operation begun last, running or ended; null before the first.
const lastStatus: Decoder<OperationStatus | null> = (raw, at) => (raw === null ? null : operationStatus(raw, at));

export const lastOperation = (): Promise<OperationStatus | null> => request('LastOperation', lastStatus);

export const cancelOperation = (id: string): Promise<OperationStatus> => request('CancelOperation', operationStatus, id);

// The same requests on a backend without background operations; the runner
// wraps each answer as the background operation would deliver it.
export const directMethods = ['Hash', 'BatchHash', 'GenerateReport', 'GenerateManifest', 'VerifyManifest', 'ExportEvidence'] as const;
export type DirectMethod = (typeof directMethods)[number];

export const callDirect = (method: DirectMethod, operation: unknown): Promise<unknown> => request(method, anything, operation);

// ---- Capabilities

export interface Capabilities {
  hashAlgorithms: string[];
  reportFormats: string[];
}

export const capabilitiesAnswer: Decoder<Capabilities> = fields({
  hashAlgorithms: listOrEmpty(text),
  reportFormats: listOrEmpty(text),
});

export const capabilities = (): Promise<Capabilities> => request('Capabilities', capabilitiesAnswer);

// ---- Results, as the runner answers them (the result member of the status)

const texts = listOrEmpty(text);

export interface HashValue {
  algorithm: string;
  value: string;
  source: string;
}

export const hashValue: Decoder<HashValue> = fields({ algorithm: text, value: text, source: withDefault(text, '') });

export interface HashOutcome {
  results: HashValue[];
  files?: number;
  errors?: string[];
  generatedAt?: string;
}

export const hashResult: Decoder<{ results: HashValue[] }> = fields({ results: list(hashValue) });

export const batchResult: Decoder<{ batch: HashOutcome }> = fields({
  batch: fields({
    results: listOrEmpty(hashValue),
    files: withDefault(number, 0),
    errors: texts,
    generatedAt: withDefault(text, ''),
  }),
});

export interface Verdict {
  outcome: string;
  word: string;
  headline: string;
}

export interface MadeReport {
  outputPath: string;
  outputPaths: string[];
  verdict: Verdict;
}

export const reportResult: Decoder<{ report: MadeReport }> = fields({
  report: fields({
    outputPath: withDefault(text, ''),
    outputPaths: texts,
    verdict: fields({ outcome: withDefault(text, ''), word: withDefault(text, ''), headline: withDefault(text, '') }),
  }),
});

export const manifestResult: Decoder<{ manifest: { outputPath: string; entries: number } }> = fields({
  manifest: fields({ outputPath: withDefault(text, ''), entries: withDefault(number, 0) }),
});

export interface ListVerification {
  valid: boolean;
  totalFiles: number;
  matchedFiles: number;
  errors: string[];
}

export const verificationResult: Decoder<{ verification: ListVerification }> = fields({
  verification: fields({ valid: flag, totalFiles: number, matchedFiles: number, errors: texts }),
});

export const evidenceResult: Decoder<{ evidence: { outputPath: string; files?: number } }> = fields({
  evidence: fields({ outputPath: withDefault(text, ''), files: optional(number) }),
});

// The lists of an ASC MHL result; the backend sends null for an empty one.
export interface MhlIssue {
  path: string;
  problem: string;
}

export interface MhlLists {
  failed: MhlIssue[];
  missing: string[];
  // Only a verification lists new files; a creation counts them.
  newFiles?: string[];
  unverifiable: string[];
  chainIssues: string[];
}

const issue: Decoder<MhlIssue> = fields({ path: withDefault(text, ''), problem: withDefault(text, '') });

const mhlLists = {
  failed: listOrEmpty(issue),
  missing: texts,
  unverifiable: texts,
  chainIssues: texts,
};

export interface MhlVerification extends MhlLists {
  newFiles: string[];
  valid: boolean;
  recordedFiles: number;
  verifiedFiles: number;
}

export const mhlVerifyResult: Decoder<{ mhlVerification: MhlVerification }> = fields({
  mhlVerification: fields({ ...mhlLists, newFiles: texts, valid: flag, recordedFiles: number, verifiedFiles: number }),
});

export interface MhlCreation extends MhlLists {
  valid: boolean;
  generation: number;
  generationFile: string;
  files: number;
}

export const mhlCreateResult: Decoder<{ mhl: MhlCreation }> = fields({
  mhl: fields({ ...mhlLists, valid: flag, generation: number, generationFile: text, files: number }),
});
