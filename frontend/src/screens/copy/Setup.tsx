// The setup stage: drives, cards, backup drives, options and the footer.

import type { JSX } from 'preact';
import type { DestinationCheck, Drive } from '../../api/copy';
import { formatBytes, formatCount } from '../../lib/formats';
import { shownName, shownText } from '../../lib/names';
import { blockingReason, maxDestinations, readyText, sameDestination, usesReelOrCard } from './plan';
import { Options } from './Options';
import { actionError, startCopy, starting } from './run-state';
import {
  addDestination,
  addSource,
  addTypedSource,
  cards,
  check,
  checkError,
  checkPending,
  chooseDestinationFolder,
  chooseSourceFiles,
  chooseSourceFolder,
  clearQueue,
  conflicts,
  customNaming,
  destinationName,
  destinations,
  driveOf,
  drives,
  drivesError,
  listDrives,
  moveCard,
  namingPresets,
  plan,
  removeCard,
  removeDestination,
  settings,
  typedPath,
  updateCard,
} from './state';
import { PresetBar } from './Presets';

const systemNoteLimit = 90;

function driveNote(d: Drive): string {
  if (d.system && d.destinationNote && !d.notDestination) {
    return d.destinationNote.length > systemNoteLimit
      ? 'Linux runs from this drive, so it is not offered as a backup.'
      : d.destinationNote;
  }
  if (d.notDestination) return d.destinationNote || 'This drive cannot take copies, so it is not offered as a backup.';
  return '';
}

function DriveTile({ d }: { d: Drive }): JSX.Element {
  const inQueue = cards.value.some((c) => c.sources.some((s) => sameDestination(s, d.root)));
  const chosen = destinations.value.some((x) => sameDestination(x, d.root));
  const full = destinations.value.length >= maxDestinations;
  const offerBackup = !d.system && !d.notDestination;
  const tags = [
    d.removable ? 'Removable' : '',
    d.system ? 'Linux drive' : '',
    d.type === 'optical' ? 'Disc' : '',
    d.readOnly ? 'Read-only' : '',
    d.model ?? '',
  ].filter((t) => t !== '');
  const note = driveNote(d);
  // A volume label is whatever the card's maker wrote: shown as any name from disk.
  const name = d.label ? `${shownName(d.label)} (${shownName(d.root)})` : `Drive ${shownName(d.root)}`;
  return (
    <li class="drive-tile">
      <strong class="drive-name" title={name}>
        {name}
      </strong>
      <span class="muted">
        {formatBytes(d.freeBytes)} free of {formatBytes(d.totalBytes)}
        {d.fileSystem ? ` · ${d.fileSystem}` : ''}
      </span>
      {tags.length > 0 ? (
        <span class="drive-tags">
          {tags.map((t) => (
            <span key={t} class="state-tag">
              {t}
            </span>
          ))}
        </span>
      ) : null}
      {note ? <p class="muted drive-note">{shownText(note)}</p> : null}
      <div class="drive-buttons">
        <button
          type="button"
          class="button button-small"
          disabled={inQueue}
          onClick={() => addSource(d.root, d.label || undefined)}
        >
          {inQueue ? 'In the queue' : 'Copy from'}
        </button>
        {offerBackup ? (
          <button
            type="button"
            class="button button-small"
            disabled={chosen || full}
            onClick={() => addDestination(d.root)}
          >
            {chosen ? 'Backup drive' : 'Back up to'}
          </button>
        ) : null}
      </div>
    </li>
  );
}

function Drives(): JSX.Element {
  const list = drives.value;
  const ready = (list ?? []).filter((d) => d.ready);
  return (
    <div class="card">
      <div class="zone-head">
        <h2>Drives on this computer</h2>
        <button type="button" class="button button-small" onClick={() => void listDrives()}>
          Refresh drives
        </button>
      </div>
      {drivesError.value ? <p class="panel-error">{drivesError.value}</p> : null}
      {list === null ? (
        <p class="muted">Looking for drives…</p>
      ) : ready.length === 0 ? (
        <p class="muted">No drives found. Connect a card reader or drive, then refresh.</p>
      ) : (
        <ul class="drive-list">
          {ready.map((d) => (
            <DriveTile key={d.root} d={d} />
          ))}
        </ul>
      )}
    </div>
  );
}

function Cards(): JSX.Element {
  const list = cards.value;
  const reelCard = usesReelOrCard(plan.value.naming.template, namingPresets.value);
  const facts = check.value?.cards ?? [];
  return (
    <div class="card drop-zone" data-drop-zone="copy-cards">
      <div class="zone-head">
        <h2>Cards to copy</h2>
        <span class="muted">{formatCount(list.length, 'card', 'cards')}</span>
      </div>
      <div class="path-row">
        <input
          type="text"
          class="path-input"
          aria-label="Card or folder path"
          placeholder="Type a path, or drop cards and folders here"
          value={typedPath.value}
          onInput={(e) => (typedPath.value = (e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') addTypedSource();
          }}
        />
        <button type="button" class="button button-small" onClick={addTypedSource}>
          Add to queue
        </button>
        <button
          type="button"
          class="button button-small"
          onClick={() => void chooseSourceFolder()}
        >
          Add folder
        </button>
        <button
          type="button"
          class="button button-small"
          onClick={() => void chooseSourceFiles()}
        >
          Add files
        </button>
        {list.length > 0 ? (
          <button type="button" class="button button-small button-quiet" onClick={() => void clearQueue()}>
            Clear queue
          </button>
        ) : null}
      </div>
      {list.length === 0 ? (
        <p class="muted">Drop a card, a folder or files here.</p>
      ) : (
        <ol class="queue">
          {list.map((card, i) => {
            const fact = facts.find((f) => f.index === i);
            return (
              <li key={card.key} class="queue-card">
                <span class="queue-number">{i + 1}</span>
                <div class="queue-text">
                  <strong class="queue-name">{shownName(card.name)}</strong>
                  <ul class="queue-sources">
                    {card.sources.map((s) => (
                      <li key={s} class="mono">
                        {shownName(s)}
                      </li>
                    ))}
                  </ul>
                  {fact ? (
                    fact.error ? (
                      <p class="panel-error card-error">{shownText(fact.error)}</p>
                    ) : (
                      <p class="muted card-facts">
                        {formatCount(fact.files, 'file', 'files')} · {formatBytes(fact.bytes)}
                        {fact.unreadable > 0 ? ` · ${formatCount(fact.unreadable, 'item', 'items')} cannot be read` : ''}
                      </p>
                    )
                  ) : null}
                  {reelCard ? (
                    <div class="card-fields">
                      <label>
                        Reel
                        <input
                          type="text"
                          value={card.reel}
                          onInput={(e) => updateCard(card.key, { reel: (e.currentTarget as HTMLInputElement).value })}
                        />
                      </label>
                      <label>
                        Card name
                        <input
                          type="text"
                          value={card.card}
                          onInput={(e) => updateCard(card.key, { card: (e.currentTarget as HTMLInputElement).value })}
                        />
                      </label>
                    </div>
                  ) : null}
                </div>
                <div class="queue-buttons">
                  <button type="button" class="button button-small" disabled={i === 0} onClick={() => moveCard(card.key, -1)}>
                    Up
                  </button>
                  <button
                    type="button"
                    class="button button-small"
                    disabled={i === list.length - 1}
                    onClick={() => moveCard(card.key, 1)}
                  >
                    Down
                  </button>
                  <button type="button" class="button button-small" onClick={() => removeCard(card.key)}>
                    Remove
                  </button>
                </div>
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
}

function Destinations(): JSX.Element {
  const list = destinations.value;
  const checks = check.value?.destinations ?? [];
  return (
    <div class="card drop-zone" data-drop-zone="copy-destinations">
      <div class="zone-head">
        <h2>Backup drives</h2>
        <span class="muted">
          {list.length} of {maxDestinations} chosen
        </span>
        <button
          type="button"
          class="button button-small"
          disabled={list.length >= maxDestinations}
          onClick={() => void chooseDestinationFolder()}
        >
          Add backup folder
        </button>
      </div>
      {list.length === 0 ? <p class="muted">Drop a backup folder or drive here, or choose Back up to on a drive.</p> : null}
      <ul class="destination-list">
        {list.map((path, i) => {
          const c = checks[i] && sameDestination(checks[i]!.root, path) ? checks[i] : undefined;
          return <DestinationCard key={path} path={path} c={c} />;
        })}
      </ul>
    </div>
  );
}

function DestinationCard({ path, c: dc }: { path: string; c: DestinationCheck | undefined }): JSX.Element {
  const known = dc !== undefined && dc.totalBytes > 0 && dc.freeBytes >= 0;
  const tags: string[] = [];
  if (checkPending.value) tags.push('Checking');
  else if (dc) {
    if (dc.shortBytes > 0) tags.push(`${formatBytes(dc.shortBytes)} short`);
    else if (!dc.writable) tags.push('Cannot write');
    else if (dc.problem) tags.push('Problem');
    else tags.push('Ready');
  }
  if (dc && dc.existingFiles > 0) tags.push(`${formatCount(dc.existingFiles, 'file', 'files')} already there`);
  const system = dc?.systemDrive || driveOf(path)?.system;
  if (system) tags.push('Linux drive');
  let bar: JSX.Element | null = null;
  let amounts = 'Space not known yet';
  if (known && dc) {
    const used = Math.min(dc.totalBytes - dc.freeBytes + dc.neededBytes, dc.totalBytes);
    const left = dc.freeBytes - dc.neededBytes;
    const danger = dc.shortBytes > 0 || !dc.writable || Boolean(dc.problem);
    const warn = !danger && (left < dc.totalBytes / 10 || system);
    bar = (
      <div class={`space-bar${danger ? ' space-danger' : warn ? ' space-warning' : ''}`}>
        <div class="space-fill" style={{ width: `${(used / dc.totalBytes) * 100}%` }} />
      </div>
    );
    amounts = `${formatBytes(dc.neededBytes)} needed · ${formatBytes(dc.freeBytes)} free · ${
      left >= 0 ? `${formatBytes(left)} left after` : `${formatBytes(-left)} short`
    }`;
  }
  return (
    <li class="destination-card">
      <div class="zone-head">
        <strong class="destination-name">{shownName(destinationName(path))}</strong>
        <button type="button" class="button button-small" onClick={() => removeDestination(path)}>
          Remove
        </button>
      </div>
      <span class="mono destination-path">{shownName(path)}</span>
      {bar}
      <span class="muted">{amounts}</span>
      <span class="drive-tags">
        {tags.map((t) => (
          <span key={t} class="state-tag destination-tag">
            {t}
          </span>
        ))}
      </span>
      {dc?.problem ? <p class="panel-error">{shownText(dc.problem)}</p> : null}
      {dc?.note ? <p class="muted">{shownText(dc.note)}</p> : null}
    </li>
  );
}

function BeforeStart(): JSX.Element {
  const c = check.value;
  let body: JSX.Element;
  if (cards.value.length === 0 || destinations.value.length === 0) {
    body = <p class="muted">Add cards and backup drives. Tallyvane checks there is room on every drive before anything is copied.</p>;
  } else if (checkPending.value) {
    body = <p class="muted">Checking the drives…</p>;
  } else if (checkError.value) {
    body = <p class="panel-error">{shownText(checkError.value)}</p>;
  } else if (c) {
    body = c.ok ? (
      <div class="check-ok">
        <strong>Enough room on every drive</strong>
        <p class="muted">
          {formatCount(c.files, 'file', 'files')} · {formatBytes(c.bytes)} to copy to each drive.
        </p>
      </div>
    ) : (
      <div class="check-problems">
        <strong>This copy cannot start yet</strong>
        <ul>
          {c.problems.map((p) => (
            <li key={p}>{shownText(p)}</li>
          ))}
        </ul>
      </div>
    );
  } else {
    body = <p class="muted">Checking the drives…</p>;
  }
  return (
    <div class="card before-start">
      <h2>Before you start</h2>
      {body}
      {c && c.notes.length > 0 ? (
        <ul class="check-notes muted">
          {c.notes.map((n) => (
            <li key={n}>{shownText(n)}</li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}

function Footer(): JSX.Element {
  const c = check.value;
  const reason = blockingReason({
    cards: cards.value.length,
    typedPath: typedPath.value,
    destinations: destinations.value.length,
    algorithms: settings.value.algorithms.length,
    customNaming: customNaming.value,
    pattern: settings.value.namingTemplate,
    checkError: checkError.value,
    checkPending: checkPending.value || c === null,
    checkOk: c?.ok === true,
    conflicts: conflicts.value,
  });
  const summary = reason || readyText(cards.value.length, destinations.value.length, c?.bytes ?? 0);
  return (
    <div class="card copy-footer copy-setup-footer">
      <p class={reason ? 'footer-reason' : 'footer-ready'} title={summary}>
        {summary}
      </p>
      {actionError.value ? <p class="panel-error">{actionError.value}</p> : null}
      <button
        type="button"
        class="button button-primary"
        disabled={reason !== '' || starting.value}
        onClick={() => void startCopy()}
      >
        Start copy & verify
      </button>
    </div>
  );
}

export function Setup(): JSX.Element {
  return (
    <>
      <Drives />
      <Cards />
      <Destinations />
      <PresetBar />
      <Options />
      <BeforeStart />
      <Footer />
    </>
  );
}
