// The Help view: about and updates, shortcuts, the workflow quick reference
// and the articles.

import type { JSX } from 'preact';
import './help.css';
import { useEffect } from 'preact/hooks';
import type { UpdateResult } from '../../api/app';
import { ExternalLink } from '../../components/ExternalLink';
import { ShortcutList } from '../../components/Header';
import { TabPanel, Tabs } from '../../components/Tabs';
import { SupportExport } from '../settings/Support';
import { articles } from './articles';
import { QuickReference } from './QuickReference';
import { checkForUpdates, checking, loadVersion, tab, update, updateError, version } from './state';

function UpdateAnswer({ answer }: { answer: UpdateResult }): JSX.Element {
  if (!answer.updateAvailable) return <p class="update-answer">You have the latest version ({answer.current || version.value}).</p>;
  return (
    <div class="update-answer">
      <p>
        <strong>Tallyvane {answer.latest} is available.</strong>
      </p>
      <p class="update-notes">{answer.notes || 'A newer version is ready.'}</p>
      <p class="muted">You have version {answer.current || version.value}.</p>
      <ExternalLink href={answer.url}>Open download page</ExternalLink>
    </div>
  );
}

function About(): JSX.Element {
  return (
    <section class="card" aria-label="About and updates">
      <h3>Tallyvane</h3>
      <p>
        Version <span class="app-version">{version.value || 'Unknown'}</span>
      </p>
      <button type="button" class="button" disabled={checking.value} onClick={() => void checkForUpdates()}>
        Check for updates
      </button>
      {updateError.value ? (
        <p class="panel-error" role="alert">
          {updateError.value}
        </p>
      ) : null}
      {update.value ? <UpdateAnswer answer={update.value} /> : null}
      <h3>Support</h3>
      <SupportExport />
    </section>
  );
}

export function HelpScreen(_props: { active: boolean }): JSX.Element {
  useEffect(() => {
    void loadVersion();
  }, []);
  const article = articles.find((a) => a.id === tab.value);
  return (
    <section class="screen" aria-label="Help">
      <Tabs
        label="Help"
        active={tab.value}
        onChange={(id) => (tab.value = id)}
        tabs={[
          { id: 'about', label: 'About and updates' },
          { id: 'shortcuts', label: 'Keyboard shortcuts' },
          { id: 'reference', label: 'Workflow quick reference' },
          ...articles.map((a) => ({ id: a.id, label: a.title })),
        ]}
      />
      <TabPanel>
        {tab.value === 'about' ? <About /> : null}
        {tab.value === 'shortcuts' ? <ShortcutList /> : null}
        {tab.value === 'reference' ? <QuickReference /> : null}
        {article ? (
          <article class="card help-article">
            <h3>{article.title}</h3>
            {article.body.map((p, i) => (
              <p key={i}>{p}</p>
            ))}
          </article>
        ) : null}
      </TabPanel>
    </section>
  );
}
