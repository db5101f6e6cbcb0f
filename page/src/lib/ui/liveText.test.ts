// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { afterNextFrame } from './frames';
import { liveText, liveTip } from './liveText';

/** An element whose layout reads are logged with what the page shows at that moment. */
function watched(id: string, log: string[], shown: () => string): HTMLElement {
  const node = document.createElement('span');
  node.id = id;
  Object.defineProperty(node, 'offsetWidth', {
    get: () => {
      log.push(`${id} laid out: ${shown()}`);
      return 0;
    },
  });
  return node;
}

describe('a live text', () => {
  it('is shown at once, and a change after the next frame, each text laid out before the next is written', async () => {
    const log: string[] = [];
    const shown = () => `${tab.textContent} | ${row.textContent} (${button.title})`;
    const tab = watched('tab', log, shown);
    const row = watched('row', log, shown);
    const button = document.createElement('button');
    const actions = [liveText(tab, 'Note'), liveText(row, 'Note'), liveTip(button, 'Note')];
    expect(shown()).toBe('Note | Note (Note)');

    actions[0].update('Note x');
    actions[1].update('Note x');
    actions[2].update('Note x');
    actions[0].update('Note xy');
    expect(shown()).toBe('Note | Note (Note)');
    expect(log).toEqual([]);

    await afterNextFrame();
    expect(shown()).toBe('Note xy | Note x (Note x)');
    expect(log).toEqual(['tab laid out: Note xy | Note (Note)', 'row laid out: Note xy | Note x (Note)']);
  });

  it('is not written once its element is gone', async () => {
    const node = document.createElement('span');
    const action = liveText(node, 'Note');
    action.update('Note x');
    action.destroy();
    await afterNextFrame();
    expect(node.textContent).toBe('Note');
  });
});
