// The Reports screen's state and actions: the report to make, the evidence
// ZIP to export, the studio header preview and this session's reports.

import { signal } from '@preact/signals';
import {
  appPreferences,
  reportDefaults,
  noDetails,
  openOutput,
  type AppPreferences,
  type JobDetails,
} from '../../api/app';
import { errorText } from '../../api/call';
import { evidenceResult, reportResult } from '../../api/operations';
import { uniqueLines } from '../../lib/checksums';
import { pickInto, saveFile, selectFile, selectFolder } from '../../lib/dialogs';
import { operations } from '../../lib/operations';
import { keptChoice } from '../../lib/view';

export const reportFormats = ['pdf', 'txt', 'json', 'csv'];

export type ReportKind = 'hashes' | 'mhl' | 'checksums';
export type ReportInput = 'file' | 'batch' | 'text';

export interface SessionReport {
  outcome: string;
  word: string;
  headline: string;
  paths: string[];
}

export const sessionReports = signal<SessionReport[]>([]);
export const brandingPreview = signal<AppPreferences | null>(null);

export const kind = keptChoice<ReportKind>('reports', ['hashes', 'mhl', 'checksums'], 'hashes');
export const input = signal<ReportInput>('file');
export const path = signal('');
export const pathsText = signal('');
export const text = signal('');
export const recursive = signal(true);
export const algorithms = signal<string[]>(['sha256', 'blake3']);
export const target = signal('');
export const mhlBase = signal('');
export const manifestPath = signal('');
export const listBase = signal('');
export const formats = signal<string[]>(['pdf']);
export const outputPath = signal('');
export const outputFolder = signal('');
export const details = signal<JobDetails>({ ...noDetails });
export const error = signal('');
export const made = signal<SessionReport | null>(null);

// The branding may have changed in Settings meanwhile.
export async function refreshBranding(): Promise<void> {
  try {
    brandingPreview.value = await appPreferences();
  } catch {
    // The preview keeps what it showed.
  }
}

let prefilled = false;

// The job details and report folder Copy & Verify remembers, once.
export async function prefillDetails(): Promise<void> {
  if (prefilled) return;
  prefilled = true;
  try {
    const s = await reportDefaults();
    details.value = s.details;
    if (!outputFolder.value) outputFolder.value = s.reportFolder;
  } catch {
    // The fields stay as they are.
  }
}

export function setDetail(field: keyof JobDetails, value: string): void {
  details.value = { ...details.value, [field]: value };
}

// The request the backend receives; an early failure is thrown as its text.
export function reportRequest(): Record<string, unknown> {
  if (formats.value.length === 0) throw new Error('Choose at least one report format');
  const chosen = reportFormats.filter((f) => formats.value.includes(f));
  const req: Record<string, unknown> = { kind: kind.value, format: chosen[0], formats: chosen };
  req.outputPath = chosen.length === 1 ? outputPath.value.trim() : '';
  const folder = chosen.length === 1 ? '' : outputFolder.value.trim();
  if (folder) req.outputFolder = folder;
  req.details = details.value;
  if (kind.value === 'hashes') {
    if (algorithms.value.length === 0) throw new Error('Select at least one hash algorithm');
    if (input.value === 'file') {
      if (!path.value.trim()) throw new Error('Choose a file to report on');
      req.path = path.value.trim();
    } else if (input.value === 'batch') {
      const paths = uniqueLines(pathsText.value);
      if (paths.length === 0) throw new Error('Add files or folders to report on');
      req.paths = paths;
      req.recursive = recursive.value;
    } else {
      req.text = text.value;
    }
    req.algorithms = algorithms.value;
  } else if (kind.value === 'mhl') {
    if (!target.value.trim()) throw new Error('Choose a folder or MHL file to report on');
    req.target = target.value.trim();
    if (mhlBase.value.trim()) req.basePath = mhlBase.value.trim();
  } else {
    if (!manifestPath.value.trim()) throw new Error('Choose a checksum list to report on');
    req.manifestPath = manifestPath.value.trim();
    if (listBase.value.trim()) req.basePath = listBase.value.trim();
  }
  return req;
}

// Shown the same way whether the page waited for it or loaded again meanwhile.
const generateRun = operations.follow('report', '/api/v1/reports/generate', reportResult, {
  done: ({ report }) => {
    const paths = [...report.outputPaths];
    if (paths.length === 0 && report.outputPath) paths.push(report.outputPath);
    const { outcome, word, headline } = report.verdict;
    const one: SessionReport = { outcome, word, headline, paths };
    made.value = one;
    sessionReports.value = [one, ...sessionReports.value];
  },
  failed: (err) => {
    error.value = errorText(err, 'Report generation failed');
  },
});

export async function generate(): Promise<void> {
  error.value = '';
  let request: Record<string, unknown>;
  try {
    request = reportRequest();
  } catch (err) {
    error.value = errorText(err, 'Report generation failed');
    return;
  }
  await generateRun(request);
}

// The PDF when there is one, else the first file.
export function shownReport(paths: readonly string[]): string {
  return paths.find((p) => p.toLowerCase().endsWith('.pdf')) ?? paths[0] ?? '';
}

export async function showReport(paths: readonly string[]): Promise<void> {
  try {
    await openOutput(shownReport(paths));
  } catch (err) {
    error.value = errorText(err, 'The file could not be opened');
  }
}

// ---- The evidence ZIP

export const evidenceFiles = signal('');
export const evidenceManifest = signal('');
export const evidenceReport = signal('');
export const evidenceZip = signal('');
export const evidenceError = signal('');
export const evidenceSaved = signal<{ outputPath: string; count: number; files: string[] } | null>(null);

interface EvidenceRequest {
  outputPath: string;
  targetFiles: string[];
  manifestPath: string;
  reportPath: string;
}

// The list shown is what was asked for: the export packs all of it or
// fails. The answer's own count also takes in the package's README.
const exportRun = operations.follow('evidence', '/api/v1/evidence/export', evidenceResult, {
  done: ({ evidence }, request?: EvidenceRequest) => {
    const contents = request ? [...request.targetFiles, request.manifestPath, request.reportPath].filter((p) => p !== '') : [];
    evidenceSaved.value = { outputPath: evidence.outputPath, count: contents.length, files: contents };
  },
  failed: (err) => {
    evidenceError.value = errorText(err, 'Evidence export failed');
  },
});

export async function exportEvidence(): Promise<void> {
  evidenceError.value = '';
  const targetFiles = uniqueLines(evidenceFiles.value);
  if (targetFiles.length === 0) {
    evidenceError.value = 'Add files to package';
    return;
  }
  await exportRun({
    outputPath: evidenceZip.value.trim(),
    targetFiles,
    manifestPath: evidenceManifest.value.trim(),
    reportPath: evidenceReport.value.trim(),
  });
}

// The Browse buttons of both panels.
export const browse = {
  file: () => pickInto(path, () => selectFile('Choose a file to report on'), error),
  copiedFolder: () => pickInto(target, () => selectFolder('Choose the copied folder'), error),
  checksumList: () => pickInto(manifestPath, () => selectFile('Choose a checksum list'), error),
  saveAs: () => pickInto(outputPath, () => saveFile('Save the report as', `tallyvane-report.${formats.value[0]}`), error),
  reportFolder: () => pickInto(outputFolder, () => selectFolder('Choose the report folder'), error),
  evidenceZip: () => pickInto(evidenceZip, () => saveFile('Save the evidence ZIP as', 'tallyvane-evidence.zip'), evidenceError),
};
