// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type ConfirmCloseRequest, confirmClose } from '../stores/confirmClose';
import { confirmDelete } from '../stores/confirmDelete';
import { get } from '../stores/observable';
import { startKeyHandling } from '../ui/globalKeys';
import { overlay } from '../ui/overlays';
import ConfirmClose from './ConfirmClose.svelte';
import ConfirmDelete from './ConfirmDelete.svelte';

const actions = vi.hoisted(() => ({
  cycleTab: vi.fn(),
  newNote: vi.fn(),
  closeActiveTab: vi.fn(() => true),
  requestDelete: vi.fn(),
  toggleSpotlight: vi.fn(),
}));
vi.mock('../flows/actions', () => actions);

let component: ReturnType<typeof mount>;
let stopKeys: () => void;
// The editor's text area behind the question, which has the focus as the question comes.
let editor: HTMLTextAreaElement;
beforeEach(() => {
  vi.clearAllMocks();
  editor = document.body.appendChild(document.createElement('textarea'));
  editor.focus();
  stopKeys = startKeyHandling(() => null);
  component = mount(ConfirmClose, { target: document.body });
});
afterEach(() => {
  confirmClose.set(null);
  flushSync();
  unmount(component);
  stopKeys();
  confirmDelete.set(null);
  document.body.innerHTML = '';
});

function ask(title = 'Plan "B"') {
  const calls: string[] = [];
  const request: ConfirmCloseRequest = {
    id: 'n1',
    title,
    onSave: () => {
      // The dialog is already gone when the action runs.
      calls.push(`save, shown: ${get(confirmClose) !== null}`);
    },
    onDiscard: () => {
      calls.push('discard');
    },
  };
  confirmClose.set(request);
  flushSync();
  return calls;
}
const buttons = () => [...document.querySelectorAll('button')].map((b) => b.textContent!.trim());
const press = (label: string) => [...document.querySelectorAll('button')].find((b) => b.textContent!.trim() === label)!.click();
/** A key pressed where the focus is. */
function key(key: string) {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(e);
  flushSync();
  return e;
}

describe('close question', () => {
  it('names the tab between straight quotes and offers three buttons', () => {
    ask();
    expect(document.querySelector('h2')!.textContent).toBe('Save changes to "Plan "B""?');
    expect(document.querySelector('p')!.textContent).toBe("Your changes will be lost if you don't save them.");
    expect(buttons()).toEqual(["Don't Save", 'Cancel', 'Save']);
  });

  it.each([
    ['Save', ['save, shown: false']],
    ["Don't Save", ['discard']],
    ['Cancel', []],
  ])('%s clears the question, then runs its action', async (label, expected) => {
    const calls = ask();
    press(label);
    flushSync();
    await Promise.resolve();
    expect(calls).toEqual(expected);
    expect(document.querySelector('h2')).toBeNull();
  });

  it('takes Enter before the focused element sees it', async () => {
    const calls = ask();
    const field = document.body.appendChild(document.createElement('textarea'));
    const seen = vi.fn();
    field.addEventListener('keydown', seen);
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    await Promise.resolve();
    expect(seen).not.toHaveBeenCalled();
    expect(calls).toEqual(['save, shown: false']);
  });

  it('saves on Enter and cancels on Escape, stopping both keys; other keys and the backdrop do nothing', async () => {
    let calls = ask();
    const other = key('a');
    expect(other.defaultPrevented).toBe(false);
    (document.querySelector('.backdrop') as HTMLElement).click();
    expect(get(confirmClose)).not.toBeNull();
    expect(key('Enter').defaultPrevented).toBe(true);
    await Promise.resolve();
    expect(calls).toEqual(['save, shown: false']);
    calls = ask();
    expect(key('Escape').defaultPrevented).toBe(true);
    expect(get(confirmClose)).toBeNull();
    expect(calls).toEqual([]);
    expect(key('Enter').defaultPrevented).toBe(false); // hidden: keys go on
  });

  it('keeps its Escape and Enter from the window listeners of what lies under it', async () => {
    const below = vi.fn();
    window.addEventListener('keydown', below, true);
    ask();
    key('Escape');
    ask();
    key('Enter');
    await Promise.resolve();
    expect(below).not.toHaveBeenCalled();
    key('Escape'); // no question: the key goes on
    expect(below).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', below, true);
  });

  it('shows a question that the action posts', async () => {
    const again: ConfirmCloseRequest = { id: 'n2', title: 'Next', onSave: () => {}, onDiscard: () => {} };
    confirmClose.set({ id: 'n1', title: 'First', onSave: () => confirmClose.set(again), onDiscard: () => {} });
    flushSync();
    press('Save');
    await Promise.resolve();
    flushSync();
    expect(document.querySelector('h2')!.textContent).toBe('Save changes to "Next"?');
  });

  it('leaves the keys to an overlay drawn over it', async () => {
    const calls = ask();
    const palette = document.body.appendChild(document.createElement('div'));
    const field = palette.appendChild(document.createElement('input'));
    field.dataset.initialFocus = '';
    const end = overlay({ holdsKeys: false, above: true })(palette) as () => void;
    expect(document.activeElement).toBe(field);
    expect(key('Enter').defaultPrevented).toBe(false);
    expect(key('Escape').defaultPrevented).toBe(false);
    await Promise.resolve();
    expect(calls).toEqual([]);
    end();
    key('Enter');
    await Promise.resolve();
    expect(calls).toEqual(['save, shown: false']);
  });

  it('takes the focus from the editor and holds the keys: typing, Tab and the shortcuts act on nothing behind', () => {
    const reached = vi.fn();
    editor.addEventListener('keydown', reached);
    editor.addEventListener('keypress', reached);
    ask();
    expect(document.activeElement).toBe(document.querySelector('[role="alertdialog"]'));
    // Even aimed at the editor, as by a focus that got back there somehow.
    const presses = [{ key: 'x' }, { key: 'Tab' }, { key: 'w', ctrlKey: true }, { key: 'n', ctrlKey: true }, { key: 'Tab', ctrlKey: true }];
    for (const init of presses) {
      const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      editor.dispatchEvent(e);
      expect(e.defaultPrevented, init.key).toBe(true);
    }
    expect(reached).not.toHaveBeenCalled();
    expect(Object.values(actions).filter((a) => a.mock.calls.length > 0)).toEqual([]);
    expect(document.querySelector('h2')!.textContent).toBe('Save changes to "Plan "B""?');
  });

  it.each([['Cancel'], ['Save'], ["Don't Save"]])('gives the focus back to the editor when %s is clicked', (label) => {
    ask();
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent!.trim() === label)!;
    button.focus();
    button.click();
    flushSync();
    expect(document.activeElement).toBe(editor);
  });

  it('gives the focus back to where it was when a delete question asked over it is answered', async () => {
    const second = mount(ConfirmDelete, { target: document.body });
    ask();
    const cancel = [...document.querySelectorAll('button')].find((b) => b.textContent!.trim() === 'Cancel')!;
    cancel.focus();
    confirmDelete.set({ count: 2, sampleTitle: 'x', onConfirm: () => {} });
    flushSync();
    expect(document.activeElement!.getAttribute('aria-labelledby')).toBe('confirm-delete-title');
    key('Escape');
    expect(get(confirmDelete)).toBeNull();
    expect(document.activeElement).toBe(cancel);
    key('Escape');
    expect(get(confirmClose)).toBeNull();
    expect(document.activeElement).toBe(editor);
    unmount(second);
  });
});
