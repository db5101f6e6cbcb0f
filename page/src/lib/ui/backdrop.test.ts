// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { closeOnBackdrop } from './backdrop';

describe('closeOnBackdrop', () => {
  const press = (el: Element) => el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
  const click = (el: Element) => el.dispatchEvent(new MouseEvent('click', { bubbles: true }));

  // Where the button went down and which element the click then reached (a drag out of the panel reaches
  // the backdrop, the element both ends share).
  it.each([
    ['pressed and released on the backdrop', 'backdrop', 'backdrop', true],
    ['pressed in the panel, released over the backdrop', 'panel', 'backdrop', false],
    ['pressed and released in the panel', 'panel', 'panel', false],
    ['a click with no press before it', null, 'backdrop', false],
  ] as const)('%s', (_, down, clicked, closes) => {
    const backdrop = document.createElement('div');
    const panel = backdrop.appendChild(document.createElement('div'));
    const el = { backdrop, panel };
    const close = vi.fn();
    const action = closeOnBackdrop(backdrop, close);
    if (down) press(el[down]);
    click(el[clicked]);
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
    action.destroy();
    press(backdrop);
    click(backdrop);
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});
