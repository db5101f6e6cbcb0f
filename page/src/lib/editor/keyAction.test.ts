import { describe, expect, it } from 'vitest';
import { press } from '../../../tests/keyPress';
import { type EditorKeyPress, keyAction } from './keyAction';

describe('keyAction', () => {
  it('leaves every key to the input method during a composition, and notes a Tab', () => {
    expect(keyAction(press('a'), true, 18)).toEqual({ kind: 'compose', tab: false });
    expect(keyAction(press('Tab'), true, 18)).toEqual({ kind: 'compose', tab: true });
    expect(keyAction(press('Enter', { isComposing: true }), false, 18)).toEqual({ kind: 'compose', tab: false });
    expect(keyAction(press('Process'), false, 18)).toEqual({ kind: 'compose', tab: false });
    expect(keyAction(press('Enter', { keyCode: 229 }), false, 18)).toEqual({ kind: 'compose', tab: false });
  });

  it.each<[string, EditorKeyPress, ReturnType<typeof keyAction>]>([
    ['Tab with any modifier inserts a tab', press('Tab', { shiftKey: true, altKey: true }), { kind: 'tab' }],
    [
      "Shift+Tab as WebKitGTK reports it (key Unidentified, code Tab) too",
      press('Unidentified', { code: 'Tab', shiftKey: true }),
      { kind: 'tab' },
    ],
    ['Mod+S saves', press('s', { ctrlKey: true }), { kind: 'save' }],
    ['Mod+Shift+S saves', press('S', { metaKey: true, shiftKey: true }), { kind: 'save' }],
    ['a keymap command', press('Backspace', { shiftKey: true }), { kind: 'command', command: { type: 'backspace' } }],
    [
      'PageDown carries the page size',
      press('PageDown'),
      { kind: 'command', command: { type: 'page', dir: 1, extend: false, pageLines: 18 } },
    ],
    ['printable ASCII is inserted from the key', press('A', { shiftKey: true }), { kind: 'insert', text: 'A' }],
    ['the space too', press(' '), { kind: 'insert', text: ' ' }],
    ['other characters arrive as text input', press('é'), { kind: 'default' }],
    ['AltGr characters too', press('@', { ctrlKey: true, altKey: true }), { kind: 'default' }],
    ['Ctrl+Y does nothing in the editor', press('y', { ctrlKey: true }), { kind: 'default' }],
    ['Ctrl+C is left to the clipboard events', press('c', { ctrlKey: true }), { kind: 'default' }],
    ['Mod+Z with Caps Lock undoes', press('Z', { ctrlKey: true }), { kind: 'command', command: { type: 'undo' } }],
  ])('%s', (_name, e, action) => {
    expect(keyAction(e, false, 18)).toEqual(action);
  });
});
