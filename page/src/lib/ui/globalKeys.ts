// The page's global shortcuts, seen on the window in the capture phase before any element of the page.
// Rows are tried in order and the first that matches acts; a handled press goes no further, so neither the
// focused element nor, through the host, the menu accelerator of the same keys acts on it a second time.
// While an overlay is shown, its own keys come first; one that holds the keys drops a shortcut acting behind it.

import { isTabKey } from '../editor/keyAction';
import { closeActiveTab, cycleTab, newNote, requestDelete, toggleSpotlight } from '../flows/actions';
import { zoomIn, zoomOut, zoomReset } from '../stores/fontSize';
import { get } from '../stores/observable';
import { toggleSidebar } from '../stores/sidebar';
import { selectedNoteIds } from '../stores/ui';
import { isTextInput, mayAct, overlayKey, startOverlays } from './overlays';

type Press = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey' | 'target'>;

interface Row {
  /** Changes the view alone (zoom, the sidebar): not held back by an overlay. */
  viewOnly?: true;
  matches(e: Press): boolean;
  /** Runs the action; false when the row's condition does not hold and the press goes on. */
  run(e: Press): boolean;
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
  { viewOnly: true, matches: (e) => modOnly(e, 'a', 'A') && !isTextInput(e.target), run: () => true },
  { viewOnly: true, matches: (e) => modShiftAllowed(e, '=', '+'), run: always(zoomIn) },
  { viewOnly: true, matches: (e) => modShiftAllowed(e, '-', '_'), run: always(zoomOut) },
  { viewOnly: true, matches: (e) => modShiftAllowed(e, '0'), run: always(zoomReset) },
  { viewOnly: true, matches: (e) => modOnly(e, 'b', 'B'), run: always(toggleSidebar) },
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
  const where = overlayKey(e);
  if (where === 'taken') {
    // The top overlay's key is its alone: a window listener of what lies under it (the context menu's) never
    // takes it as well.
    e.stopImmediatePropagation();
    return stop(e);
  }
  const row = rows.find((r) => r.matches(e));
  // Held back, the press is dropped: passed on, it would act behind through the menu's accelerator.
  if (row && (!mayAct(row.viewOnly === true) || row.run(e))) return stop(e);
  if (where === 'held') stop(e);
}

function stop(e: KeyboardEvent): void {
  e.preventDefault();
  e.stopPropagation();
}

/**
 * Starts the page's key handling: the shortcuts, and the overlays' hold on the keys and the focus.
 * `focusHome` answers the element that takes the focus when an overlay goes after the one it came from.
 */
export function startKeyHandling(focusHome: () => HTMLElement | null): () => void {
  const stopOverlays = startOverlays(focusHome);
  window.addEventListener('keydown', onGlobalKey, true);
  return () => {
    window.removeEventListener('keydown', onGlobalKey, true);
    stopOverlays();
  };
}
