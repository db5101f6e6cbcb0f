// Keeps the editor's model apart from its view: no source file here reaches the document, the window, the
// stores, Svelte or the components, so the model runs and is tested without a page.
import { describe, expect, it } from 'vitest';

/** Folders of lib/ that belong to the page rather than to the model. */
const OUTSIDE = ['stores', 'components', 'editorView'];

const GLOBALS = /\b(document|window|getComputedStyle|HTML[A-Za-z]*Element)\b/g;
const SPECIFIERS = /(?:\bfrom\s*|\bimport\s*\(?\s*)(['"])([^'"]+)\1/g;

/** The entry of lib/ a specifier written in `file` (a path inside lib/editor) lands in, or null for a package. */
function landsIn(file: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null;
  const parts = ['editor', ...file.split('/').slice(0, -1)];
  for (const step of specifier.split('/')) {
    if (step === '..') parts.pop();
    else if (step !== '.') parts.push(step);
  }
  return parts[0] ?? null;
}

/** What in `source` (the text of `file`, a path inside lib/editor) ties it to the page. */
function offences(file: string, source: string): string[] {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/\/\/[^\n]*/g, '');
  const found: string[] = [];
  for (const [, , specifier] of code.matchAll(SPECIFIERS)) {
    const folder = landsIn(file, specifier);
    const svelte = specifier === 'svelte' || specifier.startsWith('svelte/') || specifier.endsWith('.svelte');
    if (svelte || (folder !== null && OUTSIDE.includes(folder))) found.push(`imports ${specifier}`);
  }
  for (const [name] of code.matchAll(GLOBALS)) found.push(`names ${name}`);
  return found;
}

const sources = import.meta.glob<string>(['./**/*.ts', '!./**/*.test.ts', '!./**/*.bench.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

describe('the editor model', () => {
  it('ties no source file to the page', () => {
    const files = Object.keys(sources).map((path) => path.slice(2));
    expect(files).toContain('mountedWindow.ts');
    expect(files).toContain('buffer/RopeBuffer.ts');
    const found = files.flatMap((file) => offences(file, sources[`./${file}`]).map((what) => `${file} ${what}`));
    expect(found).toEqual([]);
  });

  it.each<[string, string, string[]]>([
    ['wrap.ts', "import { tick } from 'svelte';", ['imports svelte']],
    ['wrap.ts', "import { mount } from 'svelte/internal';", ['imports svelte/internal']],
    ['wrap.ts', "import Editor from './Editor.svelte';", ['imports ./Editor.svelte']],
    ['wrap.ts', "import { writable } from '../stores/observable';", ['imports ../stores/observable']],
    ['wrap.ts', "import { metrics } from '../stores';", ['imports ../stores']],
    ['wrap.ts', "import type { Tab } from '../stores/tabs';", ['imports ../stores/tabs']],
    ['wrap.ts', "const m = await import('../editorView/measure');", ['imports ../editorView/measure']],
    ['wrap.ts', "export { fillRow } from '../editorView/rowNodes';", ['imports ../editorView/rowNodes']],
    ['buffer/Chunk.ts', "import { x } from '../../components/Palette';", ['imports ../../components/Palette']],
    ['buffer/Chunk.ts', "import { x } from '../stores/local';", []],
    ['wrap.ts', "import type { Pos } from './buffer/Buffer';\nimport { cells } from '../grapheme';", []],
    ['wrap.ts', "import { readStoredNumber } from '../storage';", []],
    ['wrap.ts', 'const el = document.createElement("div");', ['names document']],
    ['wrap.ts', 'const scale = window.devicePixelRatio || 1;', ['names window']],
    ['wrap.ts', 'function fill(el: HTMLCanvasElement, into: HTMLElement) {}', ['names HTMLCanvasElement', 'names HTMLElement']],
    ['wrap.ts', 'const fill = getComputedStyle(node).color;', ['names getComputedStyle']],
    ['wrap.ts', '// rebuild this window, never the document\n/* the window\n of rows */ windowSlots(win);', []],
  ])('in %s, %j is found as %j', (file, source, expected) => {
    expect(offences(file, source)).toEqual(expected);
  });
});
