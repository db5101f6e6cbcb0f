// The editor font size with its zoom steps, kept in local storage. Every value it takes, the first one
// included, is written back, so a stored value out of bounds is replaced as soon as the page starts.

import { writable } from './observable';
import { readStoredNumber, writeStored } from './storage';

const KEY = 'klov:editorFontSize';
const DEFAULT_SIZE = 13;
const MIN_SIZE = 8;
const MAX_SIZE = 48;

export const editorFontSize = writable(readStoredNumber(KEY, MIN_SIZE, MAX_SIZE, DEFAULT_SIZE));

editorFontSize.subscribe((size) => writeStored(KEY, String(size)));

export function zoomIn(): void {
  editorFontSize.update((size) => Math.min(MAX_SIZE, size + 1));
}

export function zoomOut(): void {
  editorFontSize.update((size) => Math.max(MIN_SIZE, size - 1));
}

export function zoomReset(): void {
  editorFontSize.set(DEFAULT_SIZE);
}
