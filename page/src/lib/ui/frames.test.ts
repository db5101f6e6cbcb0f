import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, storedTab } from '../../../tests/fakeBackend';
import { startPage } from '../../../tests/startPage';
import { get } from '../stores/observable';
import { FRAME_WAIT_MS, afterNextFrame } from './frames';

/** A web view whose frames come only when the test draws one. */
function heldFrames() {
  let waiting: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => waiting.push(callback));
  return {
    pending: () => waiting.length,
    draw() {
      const run = waiting;
      waiting = [];
      for (const callback of run) callback(performance.now());
    },
  };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('afterNextFrame', () => {
  it.each([
    ['no frames at all (no document)', false, 0, 0],
    ['a frame drawn', true, 0, 1],
    ['no frame drawn', true, FRAME_WAIT_MS, null],
  ])('resolves with %s', async (_, drawing, waitMs, draws) => {
    const frames = drawing ? heldFrames() : null;
    if (!drawing) vi.stubGlobal('requestAnimationFrame', undefined);
    let done = false;
    void afterNextFrame().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(!drawing);
    if (draws) {
      frames!.draw();
      // Not within the frame: in a task after it, once it has been drawn.
      await Promise.resolve();
      expect(done).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(waitMs);
    expect(done).toBe(true);
  });

  it('does not resolve before the wait has run out when no frame comes', async () => {
    heldFrames();
    let done = false;
    void afterNextFrame().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS - 1);
    expect(done).toBe(false);
  });
});

describe('restoring the stored tabs', () => {
  it('reads the other tabs only after the frame that shows the active one', async () => {
    const host = new FakeHost();
    for (const id of ['a', 'b', 'c']) host.addNote(id, `${id} text`);
    host.session = {
      tabs: [storedTab('a', { position: 0 }), storedTab('b', { position: 1 }), storedTab('c', { position: 2 })],
      activeTab: 'c',
    };
    const page = await startPage(host);
    const frames = heldFrames();
    const loading = page.tabs.loadWorkspace('/w');
    await vi.advanceTimersByTimeAsync(0);
    expect(get(page.tabStore.activeTabId)).toBe('c');
    expect(host.sent('read_note')).toEqual([{ id: 'c' }]);
    // The restore's wait, and that of the split of the shown tab's disk text.
    expect(frames.pending()).toBe(2);

    frames.draw();
    await vi.advanceTimersByTimeAsync(0);
    await loading;
    expect(host.sent('read_note')).toEqual([{ id: 'c' }, { id: 'a' }, { id: 'b' }]);
    expect(get(page.tabStore.openTabs).map((t) => t.id)).toEqual(['a', 'b', 'c']);
  });
});
