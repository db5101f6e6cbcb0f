import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshStorage } from '../../../tests/memoryStorage';
import { get } from './observable';

afterEach(() => vi.unstubAllGlobals());

describe('editor font size', () => {
  it.each([
    [undefined, 13, 14],
    ['12.5', 12.5, 13.5],
    ['7', 13, 14],
    ['49', 13, 14],
    ['abc', 13, 14],
    ['8', 8, 9],
    ['48', 48, 48],
  ])('a stored size of %s starts at %s and zooms in to %s', async (stored, start, zoomed) => {
    const storage = freshStorage(stored === undefined ? {} : { 'klov:editorFontSize': stored });
    const { editorFontSize, zoomIn } = await import('./fontSize');
    expect(get(editorFontSize)).toBe(start);
    expect(storage.getItem('klov:editorFontSize')).toBe(String(start));
    zoomIn();
    expect(get(editorFontSize)).toBe(zoomed);
    expect(storage.getItem('klov:editorFontSize')).toBe(String(zoomed));
  });

  it('zooms out to 8 at least and resets to 13', async () => {
    freshStorage({ 'klov:editorFontSize': '8' });
    const { editorFontSize, zoomOut, zoomReset } = await import('./fontSize');
    let notices = 0;
    editorFontSize.subscribe(() => notices++);
    zoomOut();
    expect(get(editorFontSize)).toBe(8);
    expect(notices).toBe(1);
    zoomReset();
    expect(get(editorFontSize)).toBe(13);
  });
});
