// The Reports view: report files of hashes, ASC MHL deliveries and checksum
// lists, evidence ZIPs, the studio header preview and this session's reports.

import type { JSX } from 'preact';
import './reports.css';
import { useEffect } from 'preact/hooks';
import { OperationCard } from '../../components/OperationCard';
import { navigate } from '../../lib/view';
import { settingsSection } from '../settings/state';
import { EvidencePanel } from './Evidence';
import { ReportPanel } from './Report';
import { brandingPreview, prefillDetails, refreshBranding, sessionReports } from './state';
import { shownName, shownText } from '../../lib/names';

function HeaderPreview(): JSX.Element {
  const b = brandingPreview.value;
  if (!b || (!b.studioName && !b.studioLogoPreview)) {
    return (
      <section class="card header-preview" aria-label="Report header">
        <p class="muted">
          Reports have no studio header yet. Add your studio name and logo in Settings.{' '}
          <button
            type="button"
            class="button button-small button-quiet"
            onClick={() => {
              settingsSection.value = 'branding';
              navigate('settings');
            }}
          >
            Report branding
          </button>
        </p>
      </section>
    );
  }
  return (
    <section class="card header-preview" aria-label="Report header">
      {b.studioLogoPreview.startsWith('data:image/png;base64,') ? <img class="logo-preview" src={b.studioLogoPreview} alt="Studio logo" /> : null}
      <strong>{b.studioName}</strong>
    </section>
  );
}

function SessionList(): JSX.Element {
  return (
    <section class="card" aria-label="Reports made in this session">
      <h3>Reports</h3>
      <p class="muted">Newest first. The list clears when Tallyvane closes; the files stay where they were saved.</p>
      {sessionReports.value.length === 0 ? (
        <p class="muted">No reports yet.</p>
      ) : (
        <ul class="session-reports">
          {sessionReports.value.map((r, i) => (
            <li key={i}>
              <strong>{r.word || r.outcome}</strong> {shownText(r.headline)}
              <ul>
                {r.paths.map((p) => (
                  <li key={p} class="mono">
                    {shownName(p)}
                  </li>
                ))}
              </ul>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function ReportsScreen({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    if (!active) return;
    void refreshBranding();
    void prefillDetails();
  }, [active]);
  return (
    <section class="screen" aria-label="Reports">
      <HeaderPreview />
      <OperationCard kinds={['report', 'evidence']} />
      <ReportPanel />
      <EvidencePanel />
      <SessionList />
    </section>
  );
}
