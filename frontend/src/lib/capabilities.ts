// The backend's capabilities, read at start and every 5 seconds.

import { signal } from '@preact/signals';
import { readCapabilities } from './operations';

export interface Capabilities {
  hashAlgorithms: string[];
  reportFormats: string[];
}

export const capabilities = signal<Capabilities | null>(null);
export const capabilitiesMs = 5000;

let reading = false;

export async function refreshCapabilities(): Promise<void> {
  if (reading) return;
  reading = true;
  try {
    const { capabilities: raw } = await readCapabilities();
    const r = (raw ?? {}) as Record<string, unknown>;
    const list = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
    capabilities.value = { hashAlgorithms: list(r.hashAlgorithms), reportFormats: list(r.reportFormats) };
  } catch {
    // Read again at the next tick.
  } finally {
    reading = false;
  }
}

export function startCapabilities(): void {
  void refreshCapabilities();
  setInterval(() => void refreshCapabilities(), capabilitiesMs);
}
