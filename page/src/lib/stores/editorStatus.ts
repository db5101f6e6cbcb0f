// The mounted editor's status, as the status bar shows it: the editor's view publishes it here.

import type { EditorStatus } from '../editor/status';
import { writable } from './observable';

/** Null while no editor is mounted. */
export const editorStatus = writable<EditorStatus | null>(null);
