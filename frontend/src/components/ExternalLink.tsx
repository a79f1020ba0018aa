import type { ComponentChildren, JSX } from 'preact';

// Web links leave the page: the window's shell opens them in the system
// browser, a plain browser in a new window.
export function ExternalLink({ href, children }: { href: string; children: ComponentChildren }): JSX.Element | null {
  if (!/^https?:\/\//i.test(href)) return <span>{children}</span>;
  return (
    <a href={href} target="_blank" rel="noopener noreferrer">
      {children}
    </a>
  );
}
