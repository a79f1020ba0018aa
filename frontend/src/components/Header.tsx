import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { shortcutRows, viewInfo, type ViewId } from '../lib/nav';
import { Dialog } from './Dialog';
import { Icon } from './icons';

export function ShortcutList(): JSX.Element {
  return (
    <table class="shortcuts">
      <thead>
        <tr>
          <th scope="col">Keys</th>
          <th scope="col">Action</th>
        </tr>
      </thead>
      <tbody>
        {shortcutRows.map((row) => (
          <tr key={row.keys}>
            <td>
              <kbd>{row.keys}</kbd>
            </td>
            <td>{row.action}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function Header({ view }: { view: ViewId }): JSX.Element {
  const info = viewInfo(view);
  const [open, setOpen] = useState(false);
  return (
    <header class="header">
      <div class="header-text">
        <h1 class="header-title">{info.label}</h1>
        <p class="header-description">{info.description}</p>
      </div>
      <button type="button" class="button button-quiet" onClick={() => setOpen(true)}>
        <Icon name="keyboard" />
        <span>Keyboard shortcuts</span>
      </button>
      {open ? (
        <Dialog title="Keyboard shortcuts" onClose={() => setOpen(false)}>
          <ShortcutList />
          <div class="dialog-buttons">
            <button type="button" class="button" onClick={() => setOpen(false)}>
              Close
            </button>
          </div>
        </Dialog>
      ) : null}
    </header>
  );
}
