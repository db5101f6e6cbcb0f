// An overlay's backdrop closes it when clicked: pressed and released on the backdrop itself. A press inside
// the panel that is released over the backdrop (selecting the query with the mouse and letting go past the
// panel's edge) reaches the backdrop as a click as well, and must not close it.

/** A Svelte action on the backdrop element: calls `close` on a click that began on the backdrop. */
export function closeOnBackdrop(node: HTMLElement, close: () => void) {
  let pressedHere = false;
  const onDown = (e: MouseEvent) => {
    pressedHere = e.target === node;
  };
  const onClick = (e: MouseEvent) => {
    const began = pressedHere;
    pressedHere = false;
    if (began && e.target === node) close();
  };
  node.addEventListener('mousedown', onDown);
  node.addEventListener('click', onClick);
  return {
    update(next: () => void) {
      close = next;
    },
    destroy() {
      node.removeEventListener('mousedown', onDown);
      node.removeEventListener('click', onClick);
    },
  };
}
