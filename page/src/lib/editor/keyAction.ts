// What a key press in the editor does, by the first rule that applies. The editor carries the action out;
// "default" leaves the press to the web view (text of other characters then arrives as text input).

import { type Command, type KeyPress, keymap } from './commands';

export interface EditorKeyPress extends KeyPress {
  code: string;
  isComposing: boolean;
  keyCode: number;
}

/**
 * Tab, with or without Shift. WebKitGTK reports Shift+Tab, which GTK turns into ISO_Left_Tab, with the key
 * "Unidentified"; only its code still says Tab.
 */
export function isTabKey(e: Pick<KeyboardEvent, 'key' | 'code'>): boolean {
  return e.key === 'Tab' || (e.key === 'Unidentified' && e.code === 'Tab');
}

/**
 * Whether a key press belongs to an input method's composition: the web view says so, or the input method
 * took the key (the key "Process", the key code 229). Such a press, Enter and Escape included, is the input
 * method's: it commits or cancels the composed text and must not act on the page as well.
 */
export function isCompositionKey(e: Pick<KeyboardEvent, 'isComposing' | 'key' | 'keyCode'>): boolean {
  return e.isComposing || e.key === 'Process' || e.keyCode === 229;
}

export type KeyAction =
  /** Part of an input-method composition: left to the input method. */
  | { kind: 'compose'; tab: boolean }
  | { kind: 'tab' }
  | { kind: 'save' }
  | { kind: 'command'; command: Command }
  | { kind: 'insert'; text: string }
  | { kind: 'default' };

export function keyAction(e: EditorKeyPress, composing: boolean, pageLines: number): KeyAction {
  const mod = e.ctrlKey || e.metaKey;
  if (composing || isCompositionKey(e)) {
    return { kind: 'compose', tab: isTabKey(e) };
  }
  // Whatever modifiers reach the editor: the workbench takes Ctrl+Tab before it gets here.
  if (isTabKey(e)) return { kind: 'tab' };
  if (mod && (e.key === 's' || e.key === 'S')) return { kind: 'save' };
  const command = keymap(e, pageLines);
  if (command) return { kind: 'command', command };
  if (!mod && !e.altKey && isPrintableAscii(e.key)) return { kind: 'insert', text: e.key };
  return { kind: 'default' };
}

function isPrintableAscii(key: string): boolean {
  if (key.length !== 1) return false;
  const u = key.charCodeAt(0);
  return u >= 32 && u <= 126;
}
