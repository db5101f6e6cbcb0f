import { describe, expect, it } from 'vitest';
import { resizeTo } from './sidebarResize';

describe('sidebar drag', () => {
  it.each([
    [119, { collapsed: true }],
    [0, { collapsed: true }],
    [120, { collapsed: false, width: 160 }],
    [130, { collapsed: false, width: 160 }],
    [160, { collapsed: false, width: 160 }],
    [312.5, { collapsed: false, width: 312.5 }],
    [600, { collapsed: false, width: 600 }],
    [700, { collapsed: false, width: 600 }],
  ])('a drag to %s px gives %j', (width, result) => {
    expect(resizeTo(width)).toEqual(result);
  });
});
