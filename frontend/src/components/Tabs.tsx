// A tab strip: arrow keys move (wrapping), Home and End jump, Enter or Space
// choose.

import type { ComponentChildren, JSX } from 'preact';
import { useRef } from 'preact/hooks';

export interface TabSpec {
  id: string;
  label: string;
  badge?: string;
}

export function Tabs({
  tabs,
  active,
  onChange,
  label,
}: {
  tabs: TabSpec[];
  active: string;
  onChange: (id: string) => void;
  label: string;
}): JSX.Element {
  const strip = useRef<HTMLDivElement>(null);
  const focusTab = (index: number) => {
    const buttons = strip.current?.querySelectorAll<HTMLButtonElement>('[role="tab"]');
    buttons?.[index]?.focus();
  };
  const onKey = (e: KeyboardEvent, index: number) => {
    const n = tabs.length;
    let next: number | null = null;
    if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') next = (index - 1 + n) % n;
    else if (e.key === 'ArrowRight' || e.key === 'ArrowDown') next = (index + 1) % n;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = n - 1;
    else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      onChange(tabs[index]!.id);
      return;
    }
    if (next !== null) {
      e.preventDefault();
      focusTab(next);
    }
  };
  return (
    <div class="tabs" role="tablist" aria-label={label} ref={strip}>
      {tabs.map((tab, i) => (
        <button
          type="button"
          role="tab"
          key={tab.id}
          class={`tab${tab.id === active ? ' tab-active' : ''}`}
          aria-selected={tab.id === active}
          tabIndex={tab.id === active ? 0 : -1}
          onClick={() => onChange(tab.id)}
          onKeyDown={(e) => onKey(e, i)}
        >
          {tab.label}
          {tab.badge ? <span class="tab-badge">{tab.badge}</span> : null}
        </button>
      ))}
    </div>
  );
}

export function TabPanel({ children }: { children: ComponentChildren }): JSX.Element {
  return (
    <div class="tab-panel" role="tabpanel">
      {children}
    </div>
  );
}
