import { beforeEach, describe, expect, it, vi } from 'vitest';

const actions = vi.hoisted(() => ({
  cycleTab: vi.fn(),
  newNote: vi.fn(),
  closeActiveTab: vi.fn(() => true),
  requestDelete: vi.fn(),
  toggleSpotlight: vi.fn(),
}));
const zoom = vi.hoisted(() => ({ zoomIn: vi.fn(), zoomOut: vi.fn(), zoomReset: vi.fn() }));
const sidebar = vi.hoisted(() => ({ toggleSidebar: vi.fn() }));
vi.mock('../flows/actions', () => actions);
vi.mock('../stores/fontSize', () => zoom);
vi.mock('../stores/sidebar', () => sidebar);

import { onGlobalKey } from './globalKeys';
import { selectedNoteIds } from '../stores/ui';

const textarea = { tagName: 'TEXTAREA' };
const editable = { tagName: 'DIV', isContentEditable: true };
const row = { tagName: 'BUTTON', isContentEditable: false };

interface Press {
  key: string;
  code?: string;
  ctrl?: boolean;
  meta?: boolean;
  shift?: boolean;
  alt?: boolean;
  target?: object;
}

function press({ key, code = '', ctrl = false, meta = false, shift = false, alt = false, target = row }: Press) {
  const event = {
    key,
    code,
    ctrlKey: ctrl,
    metaKey: meta,
    shiftKey: shift,
    altKey: alt,
    target,
    preventDefault: vi.fn(),
    stopPropagation: vi.fn(),
  };
  onGlobalKey(event as unknown as KeyboardEvent);
  const handled = event.preventDefault.mock.calls.length > 0;
  expect(event.stopPropagation.mock.calls.length > 0).toBe(handled);
  return handled;
}

/** The one mocked action called, with its arguments, or null. */
function ran(): [string, unknown[]] | null {
  const all = { ...actions, ...zoom, ...sidebar };
  const called = Object.entries(all).filter(([, fn]) => fn.mock.calls.length > 0);
  expect(called.length).toBeLessThanOrEqual(1);
  return called.length ? [called[0][0], called[0][1].mock.calls[0]] : null;
}

beforeEach(() => {
  vi.clearAllMocks();
  selectedNoteIds.set(new Set());
});

describe('global shortcuts', () => {
  it.each<[string, Press, [string, unknown[]] | null, boolean]>([
    ['Ctrl+Tab', { key: 'Tab', ctrl: true }, ['cycleTab', [1]], true],
    ['Ctrl+Shift+Tab', { key: 'Tab', ctrl: true, shift: true }, ['cycleTab', [-1]], true],
    // WebKitGTK names the key of Shift+Tab (ISO_Left_Tab) by its code only.
    ['Ctrl+Shift+Tab as WebKitGTK reports it', { key: 'Unidentified', code: 'Tab', ctrl: true, shift: true }, ['cycleTab', [-1]], true],
    ['an unidentified key elsewhere', { key: 'Unidentified', code: 'KeyQ', ctrl: true }, null, false],
    ['Ctrl+Tab in a text input', { key: 'Tab', ctrl: true, target: textarea }, ['cycleTab', [1]], true],
    ['Meta+Tab', { key: 'Tab', meta: true }, null, false],
    ['Ctrl+Alt+Tab', { key: 'Tab', ctrl: true, alt: true }, null, false],
    ['plain Tab', { key: 'Tab' }, null, false],
    ['Ctrl+A on a sidebar row is swallowed', { key: 'a', ctrl: true }, null, true],
    ['Meta+A on a sidebar row is swallowed', { key: 'A', meta: true }, null, true],
    ['Ctrl+A in the editor goes on', { key: 'a', ctrl: true, target: textarea }, null, false],
    ['Ctrl+A in editable content goes on', { key: 'a', ctrl: true, target: editable }, null, false],
    ['Ctrl+Shift+A goes on', { key: 'A', ctrl: true, shift: true }, null, false],
    ['Ctrl+=', { key: '=', ctrl: true }, ['zoomIn', []], true],
    ['Ctrl+Shift++', { key: '+', ctrl: true, shift: true }, ['zoomIn', []], true],
    ['Ctrl+Alt+=', { key: '=', ctrl: true, alt: true }, null, false],
    ['Ctrl+-', { key: '-', ctrl: true }, ['zoomOut', []], true],
    ['Ctrl+Shift+_', { key: '_', ctrl: true, shift: true }, ['zoomOut', []], true],
    ['Meta+0', { key: '0', meta: true }, ['zoomReset', []], true],
    ['Ctrl+B', { key: 'b', ctrl: true }, ['toggleSidebar', []], true],
    ['Ctrl+B with Caps Lock', { key: 'B', ctrl: true }, ['toggleSidebar', []], true],
    ['Ctrl+Shift+B', { key: 'B', ctrl: true, shift: true }, null, false],
    ['Ctrl+K', { key: 'k', ctrl: true, target: textarea }, ['toggleSpotlight', []], true],
    ['Ctrl+N', { key: 'n', ctrl: true }, ['newNote', []], true],
    ['Ctrl+Alt+N', { key: 'n', ctrl: true, alt: true }, null, false],
    ['Ctrl+W', { key: 'w', ctrl: true }, ['closeActiveTab', []], true],
    ['Ctrl+Backspace with nothing selected', { key: 'Backspace', ctrl: true, target: textarea }, null, false],
    ['b without Mod', { key: 'b' }, null, false],
  ])('%s', (_, keys, action, handled) => {
    expect(press(keys)).toBe(handled);
    expect(ran()).toEqual(action);
  });

  it('Ctrl+W with no active tab goes on', () => {
    actions.closeActiveTab.mockReturnValueOnce(false);
    expect(press({ key: 'W', ctrl: true })).toBe(false);
  });

  it('Ctrl+Backspace asks about the selected notes wherever the focus is', () => {
    selectedNoteIds.set(new Set(['b', 'a']));
    for (const target of [row, textarea, editable]) {
      expect(press({ key: 'Backspace', ctrl: true, target })).toBe(true);
    }
    expect(actions.requestDelete.mock.calls).toEqual([[['b', 'a']], [['b', 'a']], [['b', 'a']]]);
    expect(press({ key: 'Backspace', ctrl: true, shift: true })).toBe(false);
  });
});
