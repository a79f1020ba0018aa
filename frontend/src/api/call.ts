// The page's one way to call the backend: a method, its arguments and the
// decoder of its answer. Screens call the typed functions of this folder,
// never the bridge.

import { currentBridge, errorFrom, hasMethod, isUnknownMethodText } from '../lib/transport';
import { ShapeError, type Decoder } from './decode';
import { shownText } from '../lib/names';

// A method the backend does not offer (the page opened outside the desktop
// program, or an older backend); `whenMissing` and `missingSays` turn it into
// the caller's answer or text.
export class MissingMethodError extends Error {
  constructor(readonly method: string) {
    super(`${method} is not available`);
    this.name = 'MissingMethodError';
  }
}

// An answer whose shape the page cannot read.
export class AnswerError extends Error {
  constructor(
    readonly method: string,
    readonly shape: ShapeError,
  ) {
    super(`The app sent an answer this page cannot read (${method}: ${shape.message}).`);
    this.name = 'AnswerError';
  }
}

async function send(method: string, args: unknown[]): Promise<unknown> {
  const bridge = currentBridge();
  if (!bridge || !hasMethod(method, bridge)) throw new MissingMethodError(method);
  try {
    return await bridge.call(method, args);
  } catch (err) {
    const e = errorFrom(err);
    if (isUnknownMethodText(e.message)) throw new MissingMethodError(method);
    throw e;
  }
}

// Decodes what `method` (or an event of that name) delivered; a wrong shape
// fails with AnswerError. For answers that arrive other than as the answer
// of a call: an operation's result, an event's payload.
export function decodeAnswer<T>(method: string, decode: Decoder<T>, raw: unknown): T {
  try {
    return decode(raw, '');
  } catch (err) {
    if (err instanceof ShapeError) throw new AnswerError(method, err);
    throw err;
  }
}

// Calls `method` and decodes its answer; a wrong shape fails with AnswerError.
export async function request<T>(method: string, decode: Decoder<T>, ...args: unknown[]): Promise<T> {
  return decodeAnswer(method, decode, await send(method, args));
}

// A missing method answers `fallback()`; every other failure stays.
export async function whenMissing<T>(pending: Promise<T>, fallback: () => T): Promise<T> {
  try {
    return await pending;
  } catch (err) {
    if (err instanceof MissingMethodError) return fallback();
    throw err;
  }
}

// A missing method fails with the text the operator is shown.
export async function missingSays<T>(pending: Promise<T>, message: string): Promise<T> {
  try {
    return await pending;
  } catch (err) {
    if (err instanceof MissingMethodError) throw new Error(message);
    throw err;
  }
}

// The text a failure is shown by: its own message, else the caller's fallback.
export function errorText(err: unknown, fallback: string): string {
  if (err instanceof MissingMethodError) return fallback;
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  return message.trim() !== '' ? shownText(message) : fallback;
}
