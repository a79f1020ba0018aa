// Routes dropped files to the drop zone under the pointer. Zones are elements
// carrying a `data-drop-zone` name; each screen listens while it is shown and
// acts only on its own zones.

import { usablePaths } from './dialogs';
import { normalizeDrop, type DropPayload } from './drop';
import { onBackendEvent } from './transport';

export const dropEventName = 'tallyvane:file-drop';

export type DropListener = (zone: string, payload: DropPayload) => void;

const listeners = new Set<DropListener>();
let installed = false;

export function zoneAt(x: number, y: number): string | null {
  const element = document.elementFromPoint(x, y);
  const zone = element?.closest('[data-drop-zone]');
  return zone?.getAttribute('data-drop-zone') ?? null;
}

function deliver(raw: unknown): void {
  const payload = normalizeDrop(raw);
  if (!payload) return;
  const zone = zoneAt(payload.x, payload.y);
  if (zone === null) return;
  const usable = usablePaths(payload.items.map((i) => i.path));
  const items = payload.items.filter((i) => usable.includes(i.path));
  if (items.length === 0) return;
  for (const listener of [...listeners]) listener(zone, { ...payload, items });
}

let marked: Element | null = null;
function mark(element: Element | null): void {
  if (marked === element) return;
  marked?.classList.remove('drop-target');
  marked = element;
  marked?.classList.add('drop-target');
}

// Once per page: the shell's drop event, the window event of the same name,
// and the marking of the zone under the pointer while files are dragged.
export function installDropRouting(): void {
  if (installed) return;
  installed = true;
  onBackendEvent(dropEventName, deliver);
  window.addEventListener(dropEventName, (e) => deliver((e as CustomEvent).detail));
  const carriesFiles = (e: DragEvent) => Array.from(e.dataTransfer?.types ?? []).includes('Files');
  window.addEventListener('dragover', (e) => {
    if (!carriesFiles(e)) return;
    e.preventDefault();
    const target = e.target instanceof Element ? e.target.closest('[data-drop-zone]') : null;
    mark(target);
  });
  window.addEventListener('dragleave', (e) => {
    if (e.relatedTarget === null) mark(null);
  });
  window.addEventListener('dragend', () => mark(null));
  window.addEventListener('drop', (e) => {
    // The shell reads the dropped paths; the page must not open the file.
    if (carriesFiles(e)) e.preventDefault();
    mark(null);
  });
}

export function addDropListener(listener: DropListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

let generated = 0;
// A zone name for a path field that accepts drops on its own.
export function generatedZoneName(prefix = 'path-field'): string {
  generated += 1;
  return `${prefix}-${generated}`;
}
