// Decoders turn a backend answer of unknown shape into a typed value, or
// fail with the place where the answer differs from what the page expects.
// Every call of the page decodes its answer, so a changed or broken answer
// reaches the operator as an error text, never as a blank screen.

export type Decoder<T> = (raw: unknown, at: string) => T;

// Where an answer differs from its decoder; `at` names the field, as in
// "jobs[2].percent".
export class ShapeError extends Error {
  constructor(
    readonly at: string,
    expected: string,
  ) {
    super(`${at === '' ? 'the answer' : at} is not ${expected}`);
    this.name = 'ShapeError';
  }
}

const describe = (at: string, key: string | number) =>
  typeof key === 'number' ? `${at}[${key}]` : at === '' ? key : `${at}.${key}`;

export const text: Decoder<string> = (raw, at) => {
  if (typeof raw !== 'string') throw new ShapeError(at, 'a text');
  return raw;
};

export const number: Decoder<number> = (raw, at) => {
  if (typeof raw !== 'number' || !Number.isFinite(raw)) throw new ShapeError(at, 'a number');
  return raw;
};

export const flag: Decoder<boolean> = (raw, at) => {
  if (typeof raw !== 'boolean') throw new ShapeError(at, 'true or false');
  return raw;
};

// Any value, kept as it came: for answers the page only passes on.
export const anything: Decoder<unknown> = (raw) => raw;

// An answer that carries nothing the page reads (null, or an object).
export const nothing: Decoder<void> = () => undefined;

export function object(raw: unknown, at: string): Record<string, unknown> {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) throw new ShapeError(at, 'an object');
  return raw as Record<string, unknown>;
}

export function list<T>(item: Decoder<T>): Decoder<T[]> {
  return (raw, at) => {
    if (!Array.isArray(raw)) throw new ShapeError(at, 'a list');
    return raw.map((v, i) => item(v, describe(at, i)));
  };
}

// Absent or null decodes to `undefined`; anything else must match.
export function optional<T>(decode: Decoder<T>): Decoder<T | undefined> {
  return (raw, at) => (raw === undefined || raw === null ? undefined : decode(raw, at));
}

// Absent or null decodes to `fallback`; anything else must match.
export function withDefault<T>(decode: Decoder<T>, fallback: T): Decoder<T> {
  return (raw, at) => (raw === undefined || raw === null ? fallback : decode(raw, at));
}

// A list the backend leaves out or writes as null when it has no entry:
// those read as a new empty list each time, never one shared default.
export function listOrEmpty<T>(item: Decoder<T>): Decoder<T[]> {
  const whole = list(item);
  return (raw, at) => (raw === undefined || raw === null ? [] : whole(raw, at));
}

export function oneOf<const T extends string>(values: readonly T[]): Decoder<T> {
  return (raw, at) => {
    if (typeof raw !== 'string' || !(values as readonly string[]).includes(raw)) {
      throw new ShapeError(at, `one of ${values.join(', ')}`);
    }
    return raw as T;
  };
}

// An object with the given fields; fields the page does not know are ignored.
export function fields<T>(shape: { [K in keyof T]-?: Decoder<T[K]> }): Decoder<T> {
  return (raw, at) => {
    const r = object(raw, at);
    const out = {} as T;
    for (const key of Object.keys(shape) as Array<keyof T & string>) {
      const value = shape[key](r[key], describe(at, key));
      if (value !== undefined) out[key] = value;
    }
    return out;
  };
}

// A map from names to values of one shape.
export function dictionary<T>(value: Decoder<T>): Decoder<Record<string, T>> {
  return (raw, at) => {
    const r = object(raw, at);
    const out: Record<string, T> = {};
    for (const [key, v] of Object.entries(r)) out[key] = value(v, describe(at, key));
    return out;
  };
}

export function map<A, B>(decode: Decoder<A>, f: (value: A) => B): Decoder<B> {
  return (raw, at) => f(decode(raw, at));
}
