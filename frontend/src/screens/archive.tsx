// The Archive view: watched folders and their checks.

import type { JSX } from 'preact';
import { useEffect } from 'preact/hooks';
import { EmptyView } from '../components/EmptyView';
import { archiveState } from '../lib/archive';

export function ArchiveScreen({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    if (active) archiveState.use();
  }, [active]);
  const error = archiveState.error.value;
  return <EmptyView title="Archive">{error ? <p class="panel-error" role="alert">{error}</p> : null}</EmptyView>;
}
