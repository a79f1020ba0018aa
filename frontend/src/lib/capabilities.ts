// The backend's capabilities, read at start and every 5 seconds.

import { signal } from '@preact/signals';
import { capabilities as readCapabilities, type Capabilities } from '../api/operations';

export type { Capabilities };

export const capabilities = signal<Capabilities | null>(null);
export const capabilitiesMs = 5000;

let reading = false;

export async function refreshCapabilities(): Promise<void> {
  if (reading) return;
  reading = true;
  try {
    capabilities.value = await readCapabilities();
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
