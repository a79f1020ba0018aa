// Copy & Verify: the start view. Lines up cards and folders to copy.

import type { JSX } from 'preact';
import { signal } from '@preact/signals';
import { useEffect } from 'preact/hooks';
import { cardsFromDrop, type QueueCard } from '../lib/cards';
import { addDropListener } from '../lib/dropzones';
import { formatCount } from '../lib/formats';

export const cards = signal<QueueCard[]>([]);
let nextKey = 0;

export function CopyScreen({ active }: { active: boolean }): JSX.Element {
  useEffect(() => {
    if (!active) return;
    return addDropListener((zone, payload) => {
      if (zone !== 'copy-cards') return;
      const added = cardsFromDrop(cards.value, payload.items, () => ++nextKey);
      if (added.length > 0) cards.value = [...cards.value, ...added];
    });
  }, [active]);

  return (
    <section class="screen" aria-label="Copy & Verify">
      <div class="card drop-zone" data-drop-zone="copy-cards">
        <div class="zone-head">
          <h2>Cards to copy</h2>
          <span class="muted">{formatCount(cards.value.length, 'card', 'cards')}</span>
        </div>
        {cards.value.length === 0 ? (
          <p class="muted">Drop a card, a folder or files here.</p>
        ) : (
          <ol class="queue">
            {cards.value.map((card, i) => (
              <li key={card.key} class="queue-card">
                <span class="queue-number">{i + 1}</span>
                <div class="queue-text">
                  <strong class="queue-name">{card.name}</strong>
                  <ul class="queue-sources">
                    {card.sources.map((s) => (
                      <li key={s} class="mono">
                        {s}
                      </li>
                    ))}
                  </ul>
                </div>
                <button
                  type="button"
                  class="button button-small"
                  onClick={() => (cards.value = cards.value.filter((c) => c.key !== card.key))}
                >
                  Remove
                </button>
              </li>
            ))}
          </ol>
        )}
      </div>
    </section>
  );
}
