// Texts beside the editor that change with the keys typed in it: a note's live title, on its tab and on its
// sidebar row. The web view lays out each contained part of the window (the editor's view, the tab strip, the
// sidebar's list, the status bar) on its own, but a frame in which two of them need layout lays out and
// repaints the whole window: a key on a title line cost some 20 ms of paint without a GPU, against 5 on any
// other line. Such a text is therefore written in a task after the frame that shows the key, and laid out
// there and then, one part at a time: the key's frame is the editor's own, and the title follows a frame on.

import { afterNextFrame } from './frames';

const pending = new Map<HTMLElement, () => void>();
let scheduled = false;

function writeLater(node: HTMLElement, write: () => void): void {
  pending.set(node, write);
  if (scheduled) return;
  scheduled = true;
  void afterNextFrame().then(() => {
    scheduled = false;
    // A write may mount or unmount others: the ones of this round are taken first.
    const writes = [...pending.values()];
    pending.clear();
    for (const run of writes) run();
  });
}

/** Shows `text` as the element's text: at once when it mounts, after the next frame when it changes. */
export function liveText(node: HTMLElement, text: string) {
  node.textContent = text;
  return {
    update(next: string) {
      writeLater(node, () => {
        node.textContent = next;
        // Lays out the part of the window that holds it now, while it is the only one waiting for layout.
        void node.offsetWidth;
      });
    },
    destroy() {
      pending.delete(node);
    },
  };
}

/** Shows `tip` as the element's tooltip, written as `liveText` writes its text. */
export function liveTip(node: HTMLElement, tip: string) {
  node.title = tip;
  return {
    update(next: string) {
      writeLater(node, () => (node.title = next));
    },
    destroy() {
      pending.delete(node);
    },
  };
}
