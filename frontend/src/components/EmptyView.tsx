import type { ComponentChildren, JSX } from 'preact';

// What a screen shows before it is built: its title and nothing else to do.
export function EmptyView({ title, children }: { title: string; children?: ComponentChildren }): JSX.Element {
  return (
    <section class="empty-view" aria-label={title}>
      <h2 class="empty-title">{title}</h2>
      {children}
    </section>
  );
}
