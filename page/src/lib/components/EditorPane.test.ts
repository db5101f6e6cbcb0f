// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../flows/sessionManager', () => ({ getTabRuntime: vi.fn(() => null), updateCursor: vi.fn(), updateScroll: vi.fn() }));
vi.mock('../flows/tabManager', () => ({ saveActive: vi.fn(async () => {}) }));

import { RopeBuffer } from '../editor/buffer/RopeBuffer';
import { activeTabId, dropBuffer, openTabs, registerBuffer, setTabTitle } from '../stores/tabs';
import EditorPane from './EditorPane.svelte';

const tab = (id: string) => ({ id, title: id, mode: 'rope' as const, mtimeMs: 0 });

afterEach(() => {
  activeTabId.set(null);
  openTabs.set([]);
  dropBuffer('a');
  dropBuffer('b');
});

function show() {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const pane = mount(EditorPane, { target });
  flushSync();
  return {
    target,
    editor: () => target.querySelector('.viewport'),
    done: () => {
      unmount(pane);
      target.remove();
    },
  };
}

describe('EditorPane', () => {
  it('shows the empty state while no note is active', () => {
    const pane = show();
    expect(pane.target.querySelector('h1')?.textContent).toBe('Klov');
    expect(pane.target.querySelector('p')?.textContent).toBe('Open a folder from the sidebar and pick a file.');
    // An active id without a buffer is not a note to show either.
    openTabs.set([tab('a')]);
    activeTabId.set('a');
    flushSync();
    expect(pane.editor()).toBeNull();
    pane.done();
  });

  it('keeps the editor through a new title and makes a new one for another tab', () => {
    registerBuffer('a', RopeBuffer.fromString('first'));
    registerBuffer('b', RopeBuffer.fromString('second'));
    openTabs.set([tab('a'), tab('b')]);
    activeTabId.set('a');
    const pane = show();
    const first = pane.editor();
    expect(first?.textContent).toContain('first');
    setTabTitle('a', 'Renamed');
    flushSync();
    expect(pane.editor()).toBe(first);
    activeTabId.set('b');
    flushSync();
    expect(pane.editor()).not.toBe(first);
    expect(pane.editor()?.textContent).toContain('second');
    activeTabId.set(null);
    flushSync();
    expect(pane.target.querySelector('h1')).not.toBeNull();
    pane.done();
  });
});
