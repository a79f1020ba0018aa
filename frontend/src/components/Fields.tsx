// Inputs the Verify and Reports views share: algorithm and other choices, a path with a
// dialog button, and the error line of a panel.

import type { JSX } from 'preact';
import { useEffect, useId } from 'preact/hooks';
import type { Signal } from '@preact/signals';
import { capabilities } from '../lib/capabilities';
import { shownText } from '../lib/names';

// Algorithms the backend offers; chosen ones it no longer offers are dropped.
export function AlgorithmPicker({ chosen, label }: { chosen: Signal<string[]>; label: string }): JSX.Element {
  const offered = capabilities.value?.hashAlgorithms ?? null;
  useEffect(() => {
    if (offered && offered.length > 0 && chosen.value.some((a) => !offered.includes(a))) {
      chosen.value = chosen.value.filter((a) => offered.includes(a));
    }
  }, [offered?.join(','), chosen.value]);
  const list = offered && offered.length > 0 ? offered : chosen.value;
  return <ChoiceSet label={label} options={list} chosen={chosen} />;
}

// A set of checkboxes, each adding its option to `chosen` or taking it out.
export function ChoiceSet({
  label,
  options,
  chosen,
  show = (option) => option,
}: {
  label: string;
  options: readonly string[];
  chosen: Signal<string[]>;
  show?: (option: string) => string;
}): JSX.Element {
  return (
    <fieldset class="choices">
      <legend>{label}</legend>
      {options.map((option) => (
        <label key={option} class="choice">
          <input
            type="checkbox"
            checked={chosen.value.includes(option)}
            onChange={(e) => {
              const on = (e.currentTarget as HTMLInputElement).checked;
              chosen.value = on ? [...chosen.value, option] : chosen.value.filter((x) => x !== option);
            }}
          />
          {show(option)}
        </label>
      ))}
    </fieldset>
  );
}

export function PathField({
  label,
  value,
  hint,
  browse,
  browseLabel = 'Browse',
  placeholder,
}: {
  label: string;
  value: Signal<string>;
  hint?: string;
  browse?: () => void;
  browseLabel?: string;
  placeholder?: string;
}): JSX.Element {
  // The label names the input alone; wrapped round the row it would name it
  // after the button as well.
  const id = useId();
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {label}
      </label>
      <span class="field-row">
        <input
          id={id}
          type="text"
          class="mono"
          value={value.value}
          placeholder={placeholder}
          spellcheck={false}
          onInput={(e) => (value.value = (e.currentTarget as HTMLInputElement).value)}
        />
        {browse ? (
          <button type="button" class="button button-small" onClick={browse}>
            {browseLabel}
          </button>
        ) : null}
      </span>
      {hint ? <span class="field-hint muted">{hint}</span> : null}
    </div>
  );
}

export function PanelError({ text }: { text: string }): JSX.Element | null {
  return text ? (
    <p class="panel-error" role="alert">
      {shownText(text)}
    </p>
  ) : null;
}

export function CopyButton({ text, label = 'Copy' }: { text: string; label?: string }): JSX.Element {
  return (
    <button type="button" class="button button-small button-quiet" onClick={() => void navigator.clipboard?.writeText(text).catch(() => {})}>
      {label}
    </button>
  );
}
