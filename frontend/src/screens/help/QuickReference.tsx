// The workflow quick reference: the steps of each screen.

import type { JSX } from 'preact';

const steps: Array<{ title: string; items: string[] }> = [
  {
    title: 'Copy & Verify',
    items: [
      'Drop the camera cards or folders on the card list.',
      'Choose one to four destination drives.',
      'Check the job details, the algorithm and ASC MHL.',
      'Start copy & verify and keep the report it saves.',
    ],
  },
  {
    title: 'Verify',
    items: [
      'Choose the tab: files and folders, checksum lists, ASC MHL or text.',
      'Drop or choose the files, the list or the delivered folder.',
      'Start the check and read the verdict.',
      'Filter the result list to see failed or missing files.',
    ],
  },
  {
    title: 'Archive',
    items: [
      'Add a folder to watch and record its baseline.',
      'Set a schedule for regular checks.',
      'Read the findings of each check.',
      'Accept intended changes; restore damaged files from a backup.',
    ],
  },
  {
    title: 'Reports',
    items: [
      'Choose what the report covers: checksums, an ASC MHL delivery or a checksum list.',
      'Choose the formats and where to save them.',
      'Fill in the job details.',
      'Create the report, and package it in an evidence ZIP if you need to hand it over.',
    ],
  },
];

export function QuickReference(): JSX.Element {
  return (
    <section class="card quick-reference" aria-label="Workflow quick reference">
      {steps.map((s) => (
        <div key={s.title}>
          <h3>{s.title}</h3>
          <ol>
            {s.items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ol>
        </div>
      ))}
    </section>
  );
}
