// The Verify view.

import type { JSX } from 'preact';
import { EmptyView } from '../components/EmptyView';

export function VerifyScreen(_props: { active: boolean }): JSX.Element {
  return <EmptyView title="Verify" />;
}
