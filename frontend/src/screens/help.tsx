// The Help view.

import type { JSX } from 'preact';
import { EmptyView } from '../components/EmptyView';

export function HelpScreen(_props: { active: boolean }): JSX.Element {
  return <EmptyView title="Help" />;
}
