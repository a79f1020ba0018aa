// One notice at a time below the header, with paging when there are several.

import type { JSX } from 'preact';
import { useState } from 'preact/hooks';
import { notices, type Tone } from '../lib/notices';
import { Icon, type IconName } from './icons';
import { shownText } from '../lib/names';

const toneIcon: Record<Tone, IconName> = { danger: 'danger', warning: 'warning', info: 'info', success: 'check' };
const toneWord: Record<Tone, string> = { danger: 'Error', warning: 'Warning', info: 'Note', success: 'Done' };

export function NoticeStrip(): JSX.Element | null {
  const list = notices.ordered();
  const [index, setIndex] = useState(0);
  if (list.length === 0) return null;
  const at = Math.min(index, list.length - 1);
  const notice = list[at]!;
  return (
    <div class={`notice notice-${notice.tone}`} role={notice.tone === 'danger' ? 'alert' : 'status'}>
      <Icon name={toneIcon[notice.tone]} label={toneWord[notice.tone]} />
      <p class="notice-text">{shownText(notice.text)}</p>
      {notice.action ? (
        <button type="button" class="button button-small" onClick={() => notice.action?.run()}>
          {notice.action.label}
        </button>
      ) : null}
      {list.length > 1 ? (
        <div class="notice-paging">
          <button type="button" class="icon-button" aria-label="Previous notice" onClick={() => setIndex((at - 1 + list.length) % list.length)}>
            <Icon name="chevronLeft" />
          </button>
          <span>{`${at + 1} of ${list.length}`}</span>
          <button type="button" class="icon-button" aria-label="Next notice" onClick={() => setIndex((at + 1) % list.length)}>
            <Icon name="chevronRight" />
          </button>
        </div>
      ) : null}
      {notice.dismissible ? (
        <button type="button" class="icon-button" aria-label="Dismiss notice" onClick={() => notices.dismiss(notice.id)}>
          <Icon name="close" />
        </button>
      ) : null}
    </div>
  );
}
