// @vitest-environment happy-dom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Note } from '../client/ipc';
import { bucketKey } from '../rules/dateGrouping';
import { activeTabId, dirtyTabs } from '../stores/tabs';
import { collapsedGroups, selectedNoteIds } from '../stores/ui';
import { notes, setNoteTitle, workspacePath } from '../stores/workspace';
import { afterNextFrame } from '../ui/frames';
import { LINE_HEIGHT, OVERSCAN } from '../ui/sidebarWindow';
import Sidebar from './Sidebar.svelte';

const DAY = 86_400_000;
const noon = new Date().setHours(12, 0, 0, 0);
// 2000 notes over two days, 1000 each, newest first by index.
const many: Note[] = Array.from({ length: 2000 }, (_, i) => ({
  id: `n${String(i).padStart(4, '0')}`,
  title: `Note ${i}`,
  createdMs: 0,
  mtimeMs: noon - (i < 1000 ? i : 2 * DAY + i),
  size: 0,
}));

let component: ReturnType<typeof mount>;
beforeEach(() => {
  workspacePath.set('/ws');
  notes.set(many);
  component = mount(Sidebar, { target: document.body });
  flushSync();
});
afterEach(() => {
  unmount(component);
  document.body.innerHTML = '';
  collapsedGroups.set(new Set());
  selectedNoteIds.set(new Set());
  dirtyTabs.set(new Set());
  activeTabId.set(null);
  notes.set([]);
  workspacePath.set(null);
});

const titles = () => [...document.querySelectorAll('.entry .title')].map((e) => e.textContent);
const list = () => document.querySelector<HTMLElement>('.groups')!;
const linesInView = Math.ceil(window.innerHeight / LINE_HEIGHT);

function scrollTo(top: number) {
  list().scrollTop = top;
  list().dispatchEvent(new Event('scroll'));
  flushSync();
}

describe('the sidebar list', () => {
  it('draws the lines in view and a few beyond, within the height of all of them', () => {
    // The first line is the header of today's group.
    expect(titles()).toEqual(many.slice(0, linesInView + OVERSCAN - 1).map((n) => n.title));
    expect(document.querySelector<HTMLElement>('.lines')!.style.height).toBe(`${2002 * LINE_HEIGHT}px`);

    // Scrolled to the end of today's group: its last rows, the next group's header and its first rows.
    scrollTo(995 * LINE_HEIGHT);
    const first = 995 - OVERSCAN;
    expect(document.querySelector<HTMLElement>('.lines')!.style.paddingTop).toBe(`${first * LINE_HEIGHT}px`);
    const headers = [...document.querySelectorAll('.header .label')].map((e) => e.textContent);
    expect(headers).toHaveLength(1);
    const drawn = titles();
    expect(drawn[0]).toBe(`Note ${first - 1}`);
    expect(drawn).toContain('Note 999');
    expect(drawn).toContain('Note 1000');
  });

  it('a retitled note changes its own row and leaves every other row element in place', async () => {
    const before = [...document.querySelectorAll('.entry')];
    setNoteTitle('n0003', 'Renamed');
    flushSync();
    // The live title is written after the frame that shows the key.
    await afterNextFrame();
    const after = [...document.querySelectorAll<HTMLElement>('.entry')];
    expect(after).toHaveLength(before.length);
    after.forEach((row, i) => expect(row).toBe(before[i]));
    expect(titles()[3]).toBe('Renamed');
    expect(after[3].title).toBe('Renamed');
  });

  it('a collapsed group draws its header only, and the next group comes up', () => {
    collapsedGroups.set(new Set([bucketKey(many[0].mtimeMs)]));
    flushSync();
    expect([...document.querySelectorAll('.header .chevron')].map((e) => e.textContent)).toEqual(['▸', '▾']);
    expect(titles()[0]).toBe('Note 1000');
  });
});

describe('the sidebar panel', () => {
  const text = (selector: string) => [...document.querySelectorAll(selector)].map((e) => e.textContent);

  it('shows the workspace, or says there is none or that it has no notes', () => {
    const buttons = [...document.querySelectorAll('header button')];
    expect(buttons.map((b) => [b.textContent, b.getAttribute('title')])).toEqual([
      ['+', 'New note'],
      ['Open…', 'Open workspace'],
    ]);
    expect(buttons[0].getAttribute('aria-label')).toBe('New note');
    expect(document.querySelector('.path')!.getAttribute('title')).toBe('/ws');

    notes.set([]);
    flushSync();
    expect(text('.path')).toEqual(['/ws']);
    expect(text('.empty')).toEqual(['No notes yet — click + to create one.']);

    workspacePath.set(null);
    flushSync();
    expect(text('.path')).toEqual([]);
    expect(text('.groups')).toEqual([]);
    expect(text('.empty')).toEqual(['No workspace opened']);
  });

  it('marks rows unsaved, selected and active, and a header click collapses its group', () => {
    dirtyTabs.set(new Set(['n0001']));
    selectedNoteIds.set(new Set(['n0001', 'n0002']));
    activeTabId.set('n0002');
    flushSync();
    const rows = [...document.querySelectorAll('.entry')].slice(0, 3);
    expect(rows.map((r) => r.querySelector('.dot')?.getAttribute('aria-label') ?? null)).toEqual([null, 'unsaved', null]);
    expect(rows[1].querySelector('.dot')!.textContent).toBe('●');
    expect(rows.map((r) => [r.classList.contains('selected'), r.classList.contains('active')])).toEqual([
      [false, false],
      [true, false],
      [true, true],
    ]);
    expect(rows[0].getAttribute('title')).toBe('Note 0');

    const header = document.querySelector<HTMLButtonElement>('.header')!;
    expect(text('.header .chevron')[0]).toBe('▾');
    expect(text('.header .label')[0]).toBe('Today');
    expect(text('.header .count')[0]).toBe('1000');
    header.click();
    flushSync();
    expect(text('.header .chevron')[0]).toBe('▸');
    expect(titles()[0]).toBe('Note 1000');
  });
});
