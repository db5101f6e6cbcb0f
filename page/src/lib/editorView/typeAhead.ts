// Keys typed while a new note is being made. The host takes a moment to make it, and what the user types
// meanwhile belongs to the new note, not to the one still shown. A hidden field outside every editor takes
// those keys (compositions included, as any text field does); the new note's editor takes the field's text
// as one insertion when it mounts. When no note is made, the text goes back into the note that was active,
// or, with none open, it is kept on screen.

import { isTabKey } from '../editor/keyAction';
import type { Typed } from '../editor/typeAhead';
import { writable } from '../stores/observable';

/** Where the keys of a note that was not made went. */
export type KeysReturnedTo = { to: 'nothing' } | { to: 'note'; id: string } | { to: 'screen' };

/** One new note's share of the keys, from the press that asked for the note. */
export interface TypeAhead {
  /** The note is made: its editor takes the keys. Called before the note is shown. */
  deliver(noteId: string): void;
  /** No note was made: the keys go into the note that was active when it is still open (`isOpen`), or stay on screen. */
  giveBack(isOpen: (id: string) => boolean): KeysReturnedTo;
}

/** Text typed for notes that were never made and had no note to go back to; shown until dismissed. */
export const keptTyping = writable('');

interface Capture {
  /** The note active when the capture began: where its keys go back to. */
  previous: string | null;
  /** Its text once a later capture took the field over. */
  sealed: Typed | null;
  settled: boolean;
}

let field: HTMLTextAreaElement | null = null;
let composing = false;
let afterComposition: (() => void)[] = [];
/** The capture the field collects for; null while no note is being made. */
let current: Capture | null = null;
/** Text handed to a note whose editor has not taken it yet. */
const waiting = new Map<string, Typed>();
const takers = new Map<string, (typed: Typed) => void>();

/** Gives the module its field; answers the end of it. */
export function attachTypeAheadField(el: HTMLTextAreaElement): () => void {
  field = el;
  const onStart = () => (composing = true);
  const onEnd = () => {
    composing = false;
    // WebKit puts the committed text into the field after compositionend.
    setTimeout(() => {
      if (composing) return;
      const run = afterComposition;
      afterComposition = [];
      for (const f of run) f();
    });
  };
  const onKeydown = (e: KeyboardEvent) => {
    // A Tab or Shift+Tab would move the focus away; in a note it is a character.
    if (!isTabKey(e) || e.ctrlKey || e.altKey || e.metaKey || composing) return;
    e.preventDefault();
    el.setRangeText('\t', el.selectionStart, el.selectionEnd, 'end');
  };
  el.addEventListener('compositionstart', onStart);
  el.addEventListener('compositionend', onEnd);
  el.addEventListener('keydown', onKeydown);
  return () => {
    el.removeEventListener('compositionstart', onStart);
    el.removeEventListener('compositionend', onEnd);
    el.removeEventListener('keydown', onKeydown);
    if (field === el) field = null;
  };
}

/** The field's text, which it gives up. */
function emptyField(): Typed {
  if (!field) return { text: '', caret: 0 };
  const typed = { text: field.value, caret: field.selectionEnd };
  field.value = '';
  return typed;
}

/** Runs `f` once no composition is under way in the field, so that a syllable being composed is not cut. */
function whenComposed(f: () => void): void {
  if (composing) afterComposition.push(f);
  else f();
}

/** True while a note is being made and the field takes the keys: no editor takes the focus meanwhile. */
export function typeAheadActive(): boolean {
  return current !== null;
}

/**
 * Starts taking the keys for a note about to be made; `previous` is the note active now. A capture still
 * collecting for an earlier note ends: the keys typed from here on are the new one's.
 */
export function startTypeAhead(previous: string | null): TypeAhead {
  if (current) current.sealed = emptyField();
  const capture: Capture = { previous, sealed: null, settled: false };
  current = capture;
  field?.focus({ preventScroll: true });
  return {
    deliver: (id) => settle(capture, id),
    giveBack(isOpen) {
      if (capture.settled) return { to: 'nothing' };
      const open = capture.previous !== null && isOpen(capture.previous);
      const text = capture === current ? (field?.value ?? '') : (capture.sealed?.text ?? '');
      if (open) {
        // Also with nothing typed: that note's editor takes the focus back.
        settle(capture, capture.previous as string);
        return text === '' ? { to: 'nothing' } : { to: 'note', id: capture.previous as string };
      }
      capture.settled = true;
      whenComposed(() => {
        const typed = capture.sealed ?? emptyField();
        if (capture === current) {
          current = null;
          field?.blur();
        }
        keepOnScreen(typed.text);
      });
      return text === '' ? { to: 'nothing' } : { to: 'screen' };
    },
  };
}

/** Shows `text` with the typing kept before; for keys that no note can take. */
export function keepOnScreen(text: string): void {
  if (text !== '') keptTyping.update((kept) => (kept === '' ? text : `${kept}\n${text}`));
}

function settle(capture: Capture, id: string): void {
  if (capture.settled) return;
  capture.settled = true;
  whenComposed(() => {
    const typed = capture.sealed ?? emptyField();
    if (capture === current) current = null;
    waiting.set(id, typed);
    takers.get(id)?.(take(id));
  });
}

function take(id: string): Typed {
  const typed = waiting.get(id) as Typed;
  waiting.delete(id);
  return typed;
}

/**
 * A note's editor takes the keys meant for its note with `taker`: at once when they are there, or when
 * they arrive. Answers the end of it.
 */
export function followTypeAhead(id: string, taker: (typed: Typed) => void): () => void {
  takers.set(id, taker);
  if (waiting.has(id)) taker(take(id));
  return () => {
    if (takers.get(id) === taker) takers.delete(id);
  };
}
