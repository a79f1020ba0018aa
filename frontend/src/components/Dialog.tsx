// Modal dialogs: focus moves in and comes back on close, Tab cycles inside,
// Esc or a click outside closes.

import type { ComponentChildren, JSX } from 'preact';
import { signal } from '@preact/signals';
import { useEffect, useRef } from 'preact/hooks';

const focusable =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface DialogProps {
  title: string;
  onClose: () => void;
  children: ComponentChildren;
  // Selector of the element that gets the first focus.
  initialFocus?: string;
  tone?: 'danger' | 'default';
  wide?: boolean;
}

export function Dialog({ title, onClose, children, initialFocus, tone, wide }: DialogProps): JSX.Element {
  const box = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const root = box.current;
    if (root) {
      const chosen = initialFocus ? root.querySelector<HTMLElement>(initialFocus) : null;
      (chosen ?? root.querySelector<HTMLElement>(focusable) ?? root).focus();
    }
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        closeRef.current();
        return;
      }
      if (e.key !== 'Tab' || !box.current) return;
      const items = Array.from(box.current.querySelectorAll<HTMLElement>(focusable)).filter((el) => el.offsetParent !== null);
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const active = document.activeElement;
      if (e.shiftKey && (active === first || !box.current.contains(active))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !box.current.contains(active))) {
        e.preventDefault();
        first.focus();
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      previous?.focus();
    };
  }, []);

  return (
    <div
      class="dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        class={`dialog${tone === 'danger' ? ' dialog-danger' : ''}${wide ? ' dialog-wide' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        ref={box}
      >
        <h2 class="dialog-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}

export interface ConfirmOptions {
  title: string;
  body: string;
  confirmLabel: string;
  cancelLabel?: string;
  tone?: 'danger' | 'default';
}

interface PendingConfirm extends ConfirmOptions {
  resolve: (yes: boolean) => void;
}

const pending = signal<PendingConfirm | null>(null);

// Asks a question; answers true for the confirm button.
export function confirm(options: ConfirmOptions): Promise<boolean> {
  pending.value?.resolve(false);
  return new Promise((resolve) => {
    pending.value = { ...options, resolve };
  });
}

export function ConfirmHost(): JSX.Element | null {
  const ask = pending.value;
  if (!ask) return null;
  const answer = (yes: boolean) => {
    pending.value = null;
    ask.resolve(yes);
  };
  return (
    <Dialog title={ask.title} onClose={() => answer(false)} initialFocus=".confirm-cancel" tone={ask.tone ?? 'default'}>
      <p class="dialog-body">{ask.body}</p>
      <div class="dialog-buttons">
        <button type="button" class="button confirm-cancel" onClick={() => answer(false)}>
          {ask.cancelLabel ?? 'Keep it'}
        </button>
        <button
          type="button"
          class={`button ${ask.tone === 'danger' ? 'button-danger' : 'button-primary'}`}
          onClick={() => answer(true)}
        >
          {ask.confirmLabel}
        </button>
      </div>
    </Dialog>
  );
}
