// The sidebar rows' marks, dirty and selected, as sets that notify per id. `dirtyTabs` is a new set after
// every change of an open buffer; read directly, it would revisit every one of thousands of rows on each
// keystroke, while only a row whose mark changed needs to be touched.

import { SvelteSet } from 'svelte/reactivity';
import type { Readable } from '../stores/observable';
import { dirtyTabs } from '../stores/tabs';
import { selectedNoteIds } from '../stores/ui';

function mirror(store: Readable<ReadonlySet<string>>): ReadonlySet<string> {
  const rows = new SvelteSet<string>();
  // Compared against a plain copy, so a notice read inside some component's effect never makes that
  // effect depend on the rows.
  const current = new Set<string>();
  store.subscribe((ids) => {
    for (const id of current) {
      if (ids.has(id)) continue;
      current.delete(id);
      rows.delete(id);
    }
    for (const id of ids) {
      if (current.has(id)) continue;
      current.add(id);
      rows.add(id);
    }
  });
  return rows;
}

export const dirtyRows = mirror(dirtyTabs);
export const selectedRows = mirror(selectedNoteIds);
