// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type ConfirmCloseRequest, confirmClose } from '../stores/confirmClose';
import { confirmDelete } from '../stores/confirmDelete';
import { get } from '../stores/observable';
import { spotlightOpen } from '../stores/spotlight';
import ConfirmClose from './ConfirmClose.svelte';

let component: ReturnType<typeof mount>;
beforeEach(() => {
  component = mount(ConfirmClose, { target: document.body });
});
afterEach(() => {
  unmount(component);
  confirmClose.set(null);
  confirmDelete.set(null);
  spotlightOpen.set(false);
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
function key(key: string) {
  const e = new KeyboardEvent('keydown', { key, cancelable: true });
  window.dispatchEvent(e);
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

  it.each([
    ['a delete question', () => confirmDelete.set({ count: 2, sampleTitle: 'x', onConfirm: () => {} })],
    ['the palette', () => spotlightOpen.set(true)],
  ])('leaves the keys to %s drawn over it', async (_, cover) => {
    const calls = ask();
    cover();
    expect(key('Enter').defaultPrevented).toBe(false);
    expect(key('Escape').defaultPrevented).toBe(false);
    await Promise.resolve();
    expect(calls).toEqual([]);
    confirmDelete.set(null);
    spotlightOpen.set(false);
    key('Enter');
    await Promise.resolve();
    expect(calls).toEqual(['save, shown: false']);
  });
});
