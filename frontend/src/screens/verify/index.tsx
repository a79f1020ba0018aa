// The Verify view: hashing files, folders and text, checksum lists and ASC MHL.

import type { JSX } from 'preact';
import './verify.css';
import { useEffect } from 'preact/hooks';
import { OperationCard } from '../../components/OperationCard';
import { TabPanel, Tabs } from '../../components/Tabs';
import { addDropListener } from '../../lib/dropzones';
import { FilesPanel } from './Files';
import { ListsPanel } from './Lists';
import { MhlPanel } from './Mhl';
import { dropOnVerify, tab, verifyKinds } from './state';

export function VerifyScreen({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    if (!active) return;
    return addDropListener((zone, payload) => dropOnVerify(zone, payload.items));
  }, [active]);
  return (
    <section class="screen" aria-label="Verify">
      <Tabs
        label="Verify"
        active={tab.value}
        onChange={(id) => (tab.value = id)}
        tabs={[
          { id: 'files', label: 'Files and folders' },
          { id: 'lists', label: 'Checksum lists' },
          { id: 'mhl', label: 'ASC MHL' },
          { id: 'text', label: 'Text' },
        ]}
      />
      <p class="muted">Drop files or folders on a panel to fill in their paths.</p>
      <OperationCard kinds={verifyKinds} />
      <TabPanel>
        {tab.value === 'files' ? <FilesPanel textMode={false} /> : null}
        {tab.value === 'text' ? <FilesPanel textMode={true} /> : null}
        {tab.value === 'lists' ? <ListsPanel /> : null}
        {tab.value === 'mhl' ? <MhlPanel /> : null}
      </TabPanel>
    </section>
  );
}
