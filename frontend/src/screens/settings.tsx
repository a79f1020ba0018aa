// The Settings view.

import type { JSX } from 'preact';
import { EmptyView } from '../components/EmptyView';

export function SettingsScreen(_props: { active: boolean }): JSX.Element {
  return <EmptyView title="Settings" />;
}
