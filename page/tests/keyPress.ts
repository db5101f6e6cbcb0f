// A key press as the editor reads it, with nothing held and no composition unless the test says so.
import type { EditorKeyPress } from '../src/lib/editor/keyAction';

export const press = (key: string, more: Partial<EditorKeyPress> = {}): EditorKeyPress => ({
  key,
  code: '',
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  isComposing: false,
  keyCode: 0,
  ...more,
});
