// The Reports view.

import type { JSX } from 'preact';
import { EmptyView } from '../components/EmptyView';

export function ReportsScreen(_props: { active: boolean }): JSX.Element {
  return <EmptyView title="Reports" />;
}
