// The navigation rail: the five workspaces, Help at the foot, a pulse on a
// view whose job runs and the count of watched folders with open findings.

import type { JSX } from 'preact';
import { views, type ViewId } from '../lib/nav';
import { Icon, type IconName } from './icons';

export function Rail({
  current,
  busy,
  findings,
  onNavigate,
}: {
  current: ViewId;
  busy: ReadonlySet<ViewId>;
  findings: number;
  onNavigate: (id: ViewId) => void;
}): JSX.Element {
  const item = (index: number) => {
    const view = views[index]!;
    const active = view.id === current;
    return (
      <li key={view.id}>
        <button
          type="button"
          class={`rail-item${active ? ' rail-item-active' : ''}`}
          aria-current={active ? 'page' : undefined}
          title={`${view.label} (Ctrl+${index + 1})`}
          aria-label={view.label}
          onClick={() => onNavigate(view.id)}
          data-view={view.id}
        >
          <Icon name={view.id as IconName} size={20} />
          <span class="rail-label">{view.label}</span>
          {busy.has(view.id) ? (
            <span class="pulse" role="status" aria-label="A job is running here" title="A job is running here" />
          ) : null}
          {view.id === 'archive' && findings > 0 ? (
            <span class="rail-badge" aria-label={`${findings} watched ${findings === 1 ? 'folder has' : 'folders have'} findings`}>
              {findings}
            </span>
          ) : null}
        </button>
      </li>
    );
  };
  return (
    <nav class="rail" aria-label="Primary navigation">
      <div class="brand">
        <span class="brand-mark" aria-hidden="true">
          T
        </span>
        <span class="brand-name">Tallyvane</span>
      </div>
      <ul class="rail-list">{[0, 1, 2, 3, 4].map(item)}</ul>
      <ul class="rail-list rail-foot">{item(5)}</ul>
    </nav>
  );
}
