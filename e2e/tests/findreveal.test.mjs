import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp, pressKeys, saveScreenshot, startKlovDriver, tempFolder, xdotool } from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { restart, storeWorkspace } from '../lib/workspace.mjs';

// Where the find bar's active hit lands in the real window: the bar lies over the editor's top right corner,
// and a hit that would sit under it is scrolled clear of it, as little as that takes.

let driver;
before(async () => {
  driver = await startKlovDriver();
});
after(async () => {
  await driver?.stop();
});

const EDITOR_INPUT = 'textarea[aria-label="Editor input"]';

/** Starts the program on a workspace whose one open note holds `lines`, the caret at the start of `caretLine`. */
async function startOnLines(lines, caretLine) {
  const root = tempFolder();
  const first = await openApp(driver);
  await storeWorkspace(first, root, { texts: [lines.join('\n')], tabs: [{ note: 0, cursorLine: caretLine, cursorCol: 0 }] });
  const app = await restart(driver, first);
  await waitFor(() => app.run('return document.activeElement?.matches(arguments[0]) === true', EDITOR_INPUT), {
    what: 'the editor to take the focus',
  });
  return app;
}

/** A box of the page as plain numbers. */
const boxOf = (app, selector) =>
  app.run(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };`,
    selector,
  );

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/**
 * Scrolls line `line` (empty) to the view's first row and types dots into it, then 'zebra' where the find bar's
 * left part will lie over it; answers the row height and the scroll offset.
 */
async function typeZebraUnderBar(app, line) {
  const place = await app.run(
    `const viewport = document.querySelector('.viewport');
     const row = [...document.querySelectorAll('.viewport .row')].find((r) => r.textContent.startsWith('line '));
     const rowHeight = parseFloat(row.style.height);
     viewport.scrollTop = arguments[0] * rowHeight;
     const range = document.createRange();
     range.selectNodeContents(row);
     const chWidth = range.getBoundingClientRect().width / row.textContent.length;
     const textLeft = document.querySelector('.viewport .text').getBoundingClientRect().left;
     // The bar: 16 px from the right of the editor's frame and at least 340 px wide.
     const barLeft = viewport.parentElement.getBoundingClientRect().right - 16 - 340;
     return { rowHeight, scrollTop: viewport.scrollTop, column: Math.ceil((barLeft + 40 - textLeft) / chWidth) };`,
    line,
  );
  assert.ok(place.column > 0, `the bar leaves no room for text on its left (${JSON.stringify(place)})`);
  await waitFor(async () => (await boxOf(app, '.viewport .caret')).top - (await boxOf(app, '.viewport')).top < 1, {
    what: "the empty line on the view's first row",
  });
  await pressKeys();
  await xdotool('type', '--delay', '10', `${'.'.repeat(place.column)}zebra`);
  await waitFor(() => app.run(`return [...document.querySelectorAll('.viewport .row')].some((r) => r.textContent.endsWith('zebra'))`), {
    what: 'the typed line',
  });
  assert.equal(await app.run('return document.querySelector(".viewport").scrollTop'), place.scrollTop);
  return place;
}

/** Opens the find bar with Ctrl+F, types 'zebra' and answers the boxes of the active hit, the bar and the view. */
async function findZebra(app, screenshot) {
  await pressKeys('ctrl+f');
  await waitFor(() => app.run(`return document.activeElement?.getAttribute('aria-label') === 'Find'`), {
    what: 'the find field focused',
  });
  await xdotool('type', '--delay', '15', 'zebra');
  await waitFor(() => app.run('return document.querySelector(".find-bar .count")?.textContent === "1 / 1"'), {
    what: 'the count 1 / 1',
  });
  // A frame for the scroll to be drawn.
  await app.runAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  const boxes = {
    hit: await boxOf(app, '.viewport .find-hit.active'),
    bar: await boxOf(app, '.find-bar'),
    view: await boxOf(app, '.viewport'),
  };
  await saveScreenshot(app, screenshot);
  return boxes;
}

/** The hit clear of the bar, in view, and right below the bar: scrolled no further than that takes. */
function assertClearOfBar({ hit, bar, view }, rowHeight) {
  assert.ok(hit && bar, 'the bar and its active hit are drawn');
  assert.ok(!overlap(hit, bar), `the hit ${JSON.stringify(hit)} lies under the bar ${JSON.stringify(bar)}`);
  assert.ok(hit.top >= view.top && hit.bottom <= view.bottom, 'the hit is in view');
  assert.ok(hit.top - bar.bottom < rowHeight, `the hit ${hit.top - bar.bottom} px below the bar`);
}

const lines = (count, empty) => Array.from({ length: count }, (_, i) => (i === empty ? '' : `line ${i + 1}`));

test('a hit in the top right of the view is scrolled clear of the find bar that opens on it', { timeout: 120_000 }, async (t) => {
  const app = await startOnLines(lines(90, 40), 40);
  t.after(() => app.close());
  const { rowHeight } = await typeZebraUnderBar(app, 40);
  assertClearOfBar(await findZebra(app, 'find-hit-clear-of-bar'), rowHeight);
});

test('a hit on the first row gets room above the text while the bar is open', { timeout: 120_000 }, async (t) => {
  const app = await startOnLines(lines(90, 0), 0);
  t.after(() => app.close());
  const { rowHeight } = await typeZebraUnderBar(app, 0);
  assertClearOfBar(await findZebra(app, 'find-hit-first-row-clear-of-bar'), rowHeight);
  // Closed, the bar takes its room away: the first row at the view's top again.
  await pressKeys('Escape');
  await waitFor(() => app.run('return document.querySelector(".find-bar") === null'), { what: 'the bar closed' });
  const first = await app.run(
    `const row = [...document.querySelectorAll('.viewport .row')].find((r) => r.textContent.endsWith('zebra'));
     return row.getBoundingClientRect().top - document.querySelector('.viewport').getBoundingClientRect().top;`,
  );
  assert.equal(first, 0);
  await saveScreenshot(app, 'find-bar-closed-first-row-back');
});
