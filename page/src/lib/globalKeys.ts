// The page's global shortcuts, seen on the window in the capture phase before any element of the page.
// Rows are tried in order and the first that matches acts; a handled press goes no further, so neither the
// focused element nor, through the host, the menu accelerator of the same keys acts on it a second time.

import { closeActiveTab, cycleTab, newNote, requestDelete, toggleSpotlight } from './actions';
import { zoomIn, zoomOut, zoomReset } from './editor/fontSize';
import { isTabKey } from './editor/keyAction';
import { get } from './stores/observable';
import { toggleSidebar } from './stores/sidebar';
import { selectedNoteIds } from './stores/ui';

type Press = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'target'>;

interface Row {
  matches(e: Press): boolean;
  /** Runs the action; false when the row's condition does not hold and the press goes on. */
  run(e: Press): boolean;
}

/** INPUT, TEXTAREA or editable content: the editor's hidden text area, the find bar, the palette, dialogs. */
export function isTextInput(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return el?.tagName === 'INPUT' || el?.tagName === 'TEXTAREA' || el?.isContentEditable === true;
}

const mod = (e: Press) => e.ctrlKey || e.metaKey;
const modOnly = (e: Press, ...keys: string[]) => mod(e) && !e.shiftKey && !e.altKey && keys.includes(e.key);
// Shift is allowed so that a shifted "=" reporting "+" zooms too.
const modShiftAllowed = (e: Press, ...keys: string[]) => mod(e) && !e.altKey && keys.includes(e.key);
const always = (action: () => void) => () => (action(), true);

const rows: Row[] = [
  {
    // Ctrl+Shift+Tab is an unidentified key in WebKitGTK; unmatched, it would cycle only through the menu.
    matches: (e) => isTabKey(e) && e.ctrlKey && !e.metaKey && !e.altKey,
    run: (e) => (cycleTab(e.shiftKey ? -1 : 1), true),
  },
  // Swallowed outside text inputs so nothing else on the page gets selected; inside one the input selects.
  { matches: (e) => modOnly(e, 'a', 'A') && !isTextInput(e.target), run: () => true },
  { matches: (e) => modShiftAllowed(e, '=', '+'), run: always(zoomIn) },
  { matches: (e) => modShiftAllowed(e, '-', '_'), run: always(zoomOut) },
  { matches: (e) => modShiftAllowed(e, '0'), run: always(zoomReset) },
  { matches: (e) => modOnly(e, 'b', 'B'), run: always(toggleSidebar) },
  { matches: (e) => modOnly(e, 'k', 'K'), run: always(toggleSpotlight) },
  {
    matches: (e) => modOnly(e, 'Backspace'),
    run: () => {
      const ids = [...get(selectedNoteIds)];
      if (ids.length === 0) return false;
      requestDelete(ids);
      return true;
    },
  },
  { matches: (e) => modOnly(e, 'n', 'N'), run: always(newNote) },
  { matches: (e) => modOnly(e, 'w', 'W'), run: () => closeActiveTab() },
];

export function onGlobalKey(e: KeyboardEvent): void {
  const row = rows.find((r) => r.matches(e));
  if (!row || !row.run(e)) return;
  e.preventDefault();
  e.stopPropagation();
}
