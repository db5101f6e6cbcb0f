// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const actions = vi.hoisted(() => ({
  cycleTab: vi.fn(),
  newNote: vi.fn(),
  closeActiveTab: vi.fn(() => true),
  requestDelete: vi.fn(),
  toggleSpotlight: vi.fn(),
}));
const zoom = vi.hoisted(() => ({ zoomIn: vi.fn(), zoomOut: vi.fn(), zoomReset: vi.fn() }));
vi.mock('../flows/actions', () => actions);
vi.mock('../stores/fontSize', () => zoom);

import { startKeyHandling } from './globalKeys';
import { type MenuActionId, fireMenuAction, menuAction } from '../flows/menu';
import { type OverlayOptions, overlay } from './overlays';
import { get } from '../stores/observable';

// The workbench behind the overlays: the editor's text area, a sidebar row and the trash button.
let editor: HTMLTextAreaElement;
let row: HTMLButtonElement;
let trashButton: HTMLButtonElement;
let home: HTMLElement | null;
let stopKeys: () => void;
/** The overlays shown, by name, with the end of each. */
const shown = new Map<string, { panel: HTMLElement; close: () => void }>();

beforeEach(() => {
  vi.clearAllMocks();
  editor = document.body.appendChild(document.createElement('textarea'));
  row = document.body.appendChild(document.createElement('button'));
  trashButton = document.body.appendChild(document.createElement('button'));
  home = editor;
  stopKeys = startKeyHandling(() => home);
});
afterEach(() => {
  for (const name of [...shown.keys()].reverse()) hide(name);
  stopKeys();
  document.body.innerHTML = '';
});

const question = (onKey = (_: KeyboardEvent) => false): OverlayOptions => ({ holdsKeys: true, onKey });
const palette: OverlayOptions = { holdsKeys: false, above: true };

/** Shows an overlay whose panel holds a field marked as its first focus (`field`) or two buttons. */
function show(name: string, options: OverlayOptions, field = false): HTMLElement {
  const panel = document.body.appendChild(document.createElement('div'));
  panel.tabIndex = -1;
  panel.id = name;
  if (field) panel.innerHTML = '<input data-initial-focus>';
  else panel.innerHTML = '<button>No</button><button>Yes</button>';
  const end = overlay(options)(panel) as () => void;
  shown.set(name, {
    panel,
    close: () => {
      end();
      panel.remove();
    },
  });
  return panel;
}

function hide(name: string): void {
  shown.get(name)!.close();
  shown.delete(name);
}

/** Where the focus is, in the names of the tests: "editor", "row", an overlay's name, or "<name> <tag>". */
function focused(): string {
  const el = document.activeElement;
  if (el === editor) return 'editor';
  if (el === row) return 'row';
  if (el === trashButton) return 'trash button';
  if (el === home) return 'new editor';
  if (el === document.body || el === null) return 'nothing';
  const panel = [...shown.entries()].find(([, s]) => s.panel.contains(el));
  if (!panel) return 'elsewhere';
  return el === panel[1].panel ? panel[0] : `${panel[0]} ${el.tagName.toLowerCase()}`;
}

function key(target: EventTarget, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}

/** A press of the mouse on `el` that focuses it, as the web view does for a button, and its click. */
function click(el: HTMLElement): void {
  el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  el.focus();
  el.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
}

type Step = [string, () => void];

describe('the overlay stack gives the focus back', () => {
  // Each case: steps, and where the focus is after each.
  it.each<[string, Step[], string[]]>([
    [
      'a question asked from the editor takes the focus and gives it back',
      [
        ['ask', () => show('q', question())],
        ['answer', () => hide('q')],
      ],
      ['q', 'editor'],
    ],
    [
      'a panel opened by a click on a button gives the focus to where it was before the click',
      [
        ['click the trash button', () => click(trashButton)],
        ['open', () => show('trash', question())],
        ['close', () => hide('trash')],
      ],
      ['trash button', 'trash', 'editor'],
    ],
    [
      'a row the user moved to with the keys gets it back, though a click focused it first',
      [
        ['click the row', () => click(row)],
        ['press a key there', () => key(row, 'ArrowDown')],
        ['ask', () => show('q', question())],
        ['answer', () => hide('q')],
      ],
      ['row', 'row', 'q', 'row'],
    ],
    [
      'an editor gone meanwhile (its tab closed): the active editor takes it',
      [
        ['ask', () => show('q', question())],
        [
          'close the tab',
          () => {
            editor.remove();
            home = document.body.appendChild(document.createElement('textarea'));
          },
        ],
        ['answer', () => hide('q')],
      ],
      ['q', 'q', 'new editor'],
    ],
    [
      'an overlay opened from one gives the focus back into it',
      [
        ['open the trash panel', () => show('trash', question())],
        ['focus its second button', () => (shown.get('trash')!.panel.children[1] as HTMLElement).focus()],
        ['ask', () => show('q', question())],
        ['answer', () => hide('q')],
        ['close', () => hide('trash')],
      ],
      ['trash', 'trash button', 'q', 'trash button', 'editor'],
    ],
    [
      'a question asked from the palette goes under it; the palette gives the focus into it',
      [
        ['open the palette', () => show('palette', palette, true)],
        ['ask', () => show('q', question())],
        ['close the palette', () => hide('palette')],
        ['answer', () => hide('q')],
      ],
      ['palette input', 'palette input', 'q', 'editor'],
    ],
    [
      'a question under the palette answered first: the palette gives the focus back to the editor',
      [
        ['open the palette', () => show('palette', palette, true)],
        ['ask', () => show('q', question())],
        ['answer', () => hide('q')],
        ['close the palette', () => hide('palette')],
      ],
      ['palette input', 'palette input', 'palette input', 'editor'],
    ],
  ])('%s', (_, steps, where) => {
    editor.focus();
    const seen = steps.map(([, step]) => (step(), focused()));
    expect(seen).toEqual(where);
  });

  it('keeps the focus inside the top overlay: taken from outside, it comes back', () => {
    editor.focus();
    const panel = show('q', question());
    (panel.children[1] as HTMLElement).focus();
    editor.focus();
    expect(focused()).toBe('q button');
    expect(document.activeElement).toBe(panel.children[1]);
    // A press on the backdrop keeps it too.
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
  });

  it.each<[string, string, KeyboardEventInit, string]>([
    ['Tab from the panel', 'q', {}, 'first'],
    ['Shift+Tab from the panel', 'q', { shiftKey: true }, 'last'],
    ['Tab from the last button', 'last', {}, 'first'],
    ['Shift+Tab from the first button', 'first', { shiftKey: true }, 'last'],
    ['Shift+Tab as WebKitGTK reports it', 'first', { key: 'Unidentified', code: 'Tab', shiftKey: true }, 'last'],
  ])('%s goes round the overlay', (_, from, init, to) => {
    const panel = show('q', question());
    const [first, last] = [...panel.children] as HTMLElement[];
    const at = { q: panel, first, last } as Record<string, HTMLElement>;
    at[from].focus();
    const e = key(at[from], 'Tab', init);
    expect(e.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(at[to]);
  });
});

describe('the overlay stack holds the keys', () => {
  it('gives a question its keys, wherever the focus is, and drops the keys aimed behind it', () => {
    const taken: string[] = [];
    show('q', question((e) => (e.key === 'Escape' || e.key === 'Enter') && (taken.push(e.key), true)));
    const reached = vi.fn();
    editor.addEventListener('keydown', reached);
    // The focus back in the editor by a way the trap did not see.
    const e = key(editor, 'x');
    expect(e.defaultPrevented).toBe(true);
    expect(key(editor, 'Tab').defaultPrevented).toBe(true);
    expect(key(editor, 'Enter').defaultPrevented).toBe(true);
    expect(key(document.body, 'Escape').defaultPrevented).toBe(true);
    expect(reached).not.toHaveBeenCalled();
    expect(taken).toEqual(['Enter', 'Escape']);
    // A key inside the question goes on to the focused button.
    expect(key(shown.get('q')!.panel.children[0], ' ').defaultPrevented).toBe(false);
  });

  it('leaves a key that ends a composition to the input method', () => {
    const onKey = vi.fn(() => true);
    show('palette', { ...palette, onKey }, true);
    const e = key(document.activeElement!, 'Escape', { isComposing: true });
    expect(onKey).not.toHaveBeenCalled();
    expect(e.defaultPrevented).toBe(false);
  });

  it('lets the keys aimed behind the palette go on: it holds the focus, not the keys', () => {
    show('palette', palette, true);
    expect(key(document.body, 'z', { ctrlKey: true }).defaultPrevented).toBe(false);
    // With a question under it, they are held.
    show('q', question());
    expect(key(document.body, 'z', { ctrlKey: true }).defaultPrevented).toBe(true);
  });

  // Each row: the overlay shown, the keys, and the action that runs (null: none, the press dropped).
  it.each<[string, 'question' | 'palette', KeyboardEventInit, string | null]>([
    ['Ctrl+W', 'question', { key: 'w', ctrlKey: true }, null],
    ['Ctrl+N', 'question', { key: 'n', ctrlKey: true }, null],
    ['Ctrl+Tab', 'question', { key: 'Tab', ctrlKey: true }, null],
    ['Ctrl+K', 'question', { key: 'k', ctrlKey: true }, null],
    ['Ctrl+=', 'question', { key: '=', ctrlKey: true }, 'zoomIn'],
    ['Ctrl+W', 'palette', { key: 'w', ctrlKey: true }, 'closeActiveTab'],
    ['Ctrl+Tab', 'palette', { key: 'Tab', ctrlKey: true }, 'cycleTab'],
    ['Ctrl+K', 'palette', { key: 'k', ctrlKey: true }, 'toggleSpotlight'],
  ])('%s over the %s', (_, over, init, action) => {
    if (over === 'question') show('q', question());
    else show('palette', palette, true);
    const e = key(document.activeElement!, init.key!, init);
    expect(e.defaultPrevented).toBe(true);
    const ran = Object.entries({ ...actions, ...zoom }).filter(([, fn]) => fn.mock.calls.length > 0);
    expect(ran.map(([name]) => name)).toEqual(action ? [action] : []);
  });

  it.each<[MenuActionId, boolean]>([
    // id, allowed over a question
    ['edit:undo', false],
    ['edit:find', false],
    ['edit:select-all', false],
    ['file:save', false],
    ['file:close-tab', false],
    ['file:new-note', false],
    ['tab:next', false],
    ['view:spotlight', false],
    ['view:zoom-in', true],
    ['view:toggle-sidebar', true],
  ])('the menu action %s', (id, overQuestion) => {
    /** Whether the action fired from the menu reaches its handlers. */
    const fires = () => {
      const before = get(menuAction)?.seq;
      fireMenuAction(id);
      return get(menuAction)?.seq !== before;
    };
    expect(fires()).toBe(true);
    show('palette', palette, true);
    expect(fires()).toBe(true);
    show('q', question());
    expect(fires()).toBe(overQuestion);
  });
});
