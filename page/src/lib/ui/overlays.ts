// The modal overlays drawn over the workbench (the two questions, the trash panel, the palette), kept in one
// stack. The top one takes its own keys and keeps the focus inside it. A question or the trash panel wants its
// answer first: a key aimed at what lies behind it goes nowhere, and the shortcuts and menu actions that would
// act behind it wait until it has gone. When an overlay goes, the focus goes back to where it was before the
// overlay came.

import type { Attachment } from 'svelte/attachments';
import { isCompositionKey, isTabKey } from '../editor/keyAction';
import type { MenuActionId } from '../flows/menu';

export interface OverlayOptions {
  /**
   * Holds the keys while it shows (the questions, the trash panel): nothing behind it gets a key, and only
   * the shortcuts and menu actions that change the view alone act. The palette holds the focus only: its
   * field keeps the page's shortcuts and the menu, as any text field does.
   */
  holdsKeys: boolean;
  /** Drawn over the others: an overlay that comes while it shows goes under it. */
  above?: boolean;
  /** Its own keys (Escape, Enter); true for a key it took. */
  onKey?: (e: KeyboardEvent) => boolean;
}

interface Entry {
  panel: HTMLElement;
  options: OverlayOptions;
  /** Where the focus goes when this overlay goes from the top; null: into the overlay under it, or home. */
  returnTo: HTMLElement | null;
}

const stack: Entry[] = [];
let home: () => HTMLElement | null = () => null;

const holding = () => stack.some((e) => e.options.holdsKeys);

/** Whether a shortcut or menu action may act now; one that changes the view alone (zoom, the sidebar) always may. */
export const mayAct = (viewOnly: boolean): boolean => viewOnly || !holding();

const VIEW_ACTIONS: ReadonlySet<MenuActionId> = new Set([
  'view:toggle-sidebar',
  'view:zoom-in',
  'view:zoom-out',
  'view:zoom-reset',
]);

/** Whether a menu action may act now. */
export const menuActionAllowed = (id: MenuActionId): boolean => mayAct(VIEW_ACTIONS.has(id));

/**
 * Where a key press stands with the overlays: none is shown; the top one has `taken` it (its own key, or a Tab
 * kept inside it); it `passes` on to its target; or it is `held`, aimed behind an overlay that holds the keys.
 */
export function overlayKey(e: KeyboardEvent): 'none' | 'taken' | 'passes' | 'held' {
  const top = stack.at(-1);
  if (!top) return 'none';
  // A key that ends an input method's composition belongs to the composition.
  if (!isCompositionKey(e) && (top.options.onKey?.(e) || keepTabInside(top.panel, e))) return 'taken';
  return holding() && !top.panel.contains(e.target as Node | null) ? 'held' : 'passes';
}

/** A Svelte attachment for an overlay's panel: the overlay is on the stack while the panel exists. */
export function overlay(options: OverlayOptions): Attachment<HTMLElement> {
  return (panel) => {
    const entry = open(panel, options);
    return () => close(entry);
  };
}

/**
 * Starts the listeners that keep the focus inside the top overlay and note where it came from; `focusHome`
 * answers the element that takes the focus when the one it came from has gone (the active editor's).
 */
export function startOverlays(focusHome: () => HTMLElement | null): () => void {
  home = focusHome;
  window.addEventListener('mousedown', onPress, true);
  window.addEventListener('mouseup', onRelease, true);
  window.addEventListener('keydown', onKeyPress, true);
  document.addEventListener('focusin', onFocusIn, true);
  return () => {
    home = () => null;
    window.removeEventListener('mousedown', onPress, true);
    window.removeEventListener('mouseup', onRelease, true);
    window.removeEventListener('keydown', onKeyPress, true);
    document.removeEventListener('focusin', onFocusIn, true);
  };
}

function open(panel: HTMLElement, options: OverlayOptions): Entry {
  const entry: Entry = { panel, options, returnTo: focusBefore() };
  const under = options.above ? -1 : stack.findIndex((e) => e.options.above);
  if (under < 0) {
    stack.push(entry);
    focusInto(entry);
  } else {
    // Under one that is drawn above it: this one gives the focus back where that one would have, and that
    // one gives it into this one.
    const over = stack[under];
    stack.splice(under, 0, entry);
    entry.returnTo = over.returnTo;
    over.returnTo = null;
  }
  return entry;
}

function close(entry: Entry): void {
  const at = stack.indexOf(entry);
  if (at < 0) return;
  stack.splice(at, 1);
  if (at < stack.length) {
    // Gone from under another: that one now gives the focus back where this one would have.
    const over = stack[at];
    if (over.returnTo === null || entry.panel.contains(over.returnTo)) over.returnTo = entry.returnTo;
    return;
  }
  const next = stack.at(-1);
  if (next) {
    if (!(entry.returnTo && next.panel.contains(entry.returnTo) && focus(entry.returnTo))) focusInto(next);
    return;
  }
  if (entry.returnTo && focus(entry.returnTo)) return;
  const fallback = home();
  if (fallback) focus(fallback);
}

function focus(el: HTMLElement): boolean {
  if (!el.isConnected) return false;
  el.focus({ preventScroll: true });
  return document.activeElement === el;
}

/** The overlay's first focus: the element marked for it, else the panel itself (a button would take a stray Space). */
function focusInto(entry: Entry): void {
  focus(entry.panel.querySelector<HTMLElement>('[data-initial-focus]') ?? entry.panel);
}

function tabbable(panel: HTMLElement): HTMLElement[] {
  const all = panel.querySelectorAll<HTMLElement>('button, input, textarea, select, a[href], [tabindex]');
  return [...all].filter((el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled);
}

/** Tab and Shift+Tab go round the overlay's controls, never out; false when the web view's own move stays inside. */
function keepTabInside(panel: HTMLElement, e: KeyboardEvent): boolean {
  if (!isTabKey(e) || e.ctrlKey || e.altKey || e.metaKey) return false;
  const items = tabbable(panel);
  const at = items.indexOf(document.activeElement as HTMLElement);
  const back = e.shiftKey;
  if (at >= 0 && (back ? at > 0 : at < items.length - 1)) return false;
  if (items.length > 0) focus(back ? items[items.length - 1] : items[0]);
  return true;
}

// A control that the press opening an overlay gave the focus to (a tab's close button, the trash button) is
// not where the user was: the focus goes back to where it was before that press. A key pressed since makes
// the control the user's place.
let pressing = false;
let beforePress: Element | null = null;
let focusedByPress: EventTarget | null = null;

function focusBefore(): HTMLElement | null {
  let el = document.activeElement;
  if (el !== null && el === focusedByPress && !isTextInput(el) && beforePress?.isConnected) el = beforePress;
  return el instanceof HTMLElement && el !== document.body ? el : null;
}

/** INPUT, TEXTAREA or editable content: the editor's hidden text area, the find bar, the palette, dialogs. */
export function isTextInput(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return el?.tagName === 'INPUT' || el?.tagName === 'TEXTAREA' || el?.isContentEditable === true;
}

function onPress(e: MouseEvent): void {
  pressing = true;
  beforePress = document.activeElement;
  focusedByPress = null;
  // A press on the backdrop keeps the focus where it is, inside the top overlay.
  const top = stack.at(-1);
  if (top && !top.panel.contains(e.target as Node | null)) e.preventDefault();
}

function onRelease(): void {
  pressing = false;
}

function onKeyPress(): void {
  focusedByPress = null;
}

function onFocusIn(e: FocusEvent): void {
  if (pressing) focusedByPress = e.target;
  const top = stack.at(-1);
  if (!top || top.panel.contains(e.target as Node | null)) return;
  // Focus taken from outside (an editor that mounts behind the palette): back to where it was inside.
  const left = e.relatedTarget as HTMLElement | null;
  if (!(left && top.panel.contains(left) && focus(left))) focusInto(top);
}
