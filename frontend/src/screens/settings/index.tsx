// The Settings view: the completion sound, report branding and diagnostics.

import type { JSX } from 'preact';
import './settings.css';
import { useEffect } from 'preact/hooks';
import { BrandingSection } from './Branding';
import { SupportExport, SupportPreview } from './Support';
import { loadPreferences, settingsSection, sound, soundError, switchSound, type SettingsSection } from './state';

export { settingsSection } from './state';

function SideList(): JSX.Element {
  const item = (id: SettingsSection, label: string, sub = false) => (
    <li>
      <button
        type="button"
        class={`side-item${sub ? ' side-sub' : ''}${settingsSection.value === id ? ' side-item-active' : ''}`}
        aria-current={settingsSection.value === id ? 'true' : undefined}
        onClick={() => (settingsSection.value = id)}
      >
        {label}
      </button>
    </li>
  );
  return (
    <nav class="side-list" aria-label="Settings sections">
      <ul>
        {item('preferences', 'Preferences')}
        {item('branding', 'Report branding', true)}
        {item('diagnostics', 'Diagnostics')}
      </ul>
    </nav>
  );
}

export function SettingsScreen({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    if (active) void loadPreferences();
  }, [active]);
  const section = settingsSection.value;
  useEffect(() => {
    if (active && section === 'branding') document.getElementById('report-branding')?.scrollIntoView();
  }, [active, section]);
  return (
    <section class="screen settings" aria-label="Settings">
      <SideList />
      <div class="settings-body">
        {section === 'preferences' || section === 'branding' ? (
          <>
            <header>
              <h2>Preferences</h2>
              <p class="muted">Options remembered on this computer.</p>
            </header>
            <section class="card" aria-label="Sound">
              <label class="choice">
                <input
                  type="checkbox"
                  checked={sound.value}
                  onChange={(e) => void switchSound((e.currentTarget as HTMLInputElement).checked)}
                />
                Play a sound when Copy &amp; Verify finishes
              </label>
              <p class="muted">
                Plays a system tone when a copy passes, or an alert tone if a card fails or needs attention. No sound plays if you cancel.
              </p>
              {soundError.value ? (
                <p class="panel-error" role="alert">
                  {soundError.value}
                </p>
              ) : null}
            </section>
            <BrandingSection />
          </>
        ) : (
          <>
            <header>
              <h2>Diagnostics</h2>
              <p class="muted">Information to send support when something goes wrong.</p>
            </header>
            <section class="card" aria-label="Support file">
              <p>
                The support file lists the version of Tallyvane, the operating system version, the settings on this computer in a coarse
                form, the jobs running now and recent log lines. It is saved in "exports/support" in the data folder; nothing is
                sent anywhere.
              </p>
              <p>
                Your home folder, user name, computer name, e-mail addresses, secret-looking values and long tokens are masked. The
                log lines may still hold project paths outside your home folder, volume labels and client names in file or folder
                names, so read it through before you send it.
              </p>
              <SupportExport />
              <SupportPreview />
            </section>
          </>
        )}
      </div>
    </section>
  );
}
