import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';
import {
  focusWindow,
  invoke,
  openApp,
  pressKeys,
  saveScreenshot,
  startKlovDriver,
  tempFolder,
  xdotool,
} from '../lib/klov.mjs';
import { waitFor } from '../lib/webdriver.mjs';

// The road of a user who has never seen the program, in one window from first start to the last question:
// open a folder, write and save two notes (one Korean), find them in the sidebar and the palette, open a hit,
// find and replace, trash, restore and purge, and close a dirty tab. Keys are real presses through the X
// server and clicks are real clicks; only Korean text, for which Xvfb has no input method, comes in through
// the page's composition events, and long filler text through a paste. Each step waits on what the user
// would see, and leaves a screenshot.

let driver;
let app;
let root;
// Where the page's (0, 0) lies in the X window: the menu bar sits above the web view.
let origin;

before(async () => {
  driver = await startKlovDriver();
  app = await openApp(driver);
  root = tempFolder();
  await page(`window.__keysSeen = 0;
    window.addEventListener('keydown', (e) => {
      if (!['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) window.__keysSeen++;
    }, true);`);
});
after(async () => {
  await app?.close();
  await driver?.stop();
});

const shot = (name) => saveScreenshot(app, `road-${name}`);
const page = (script, ...args) => app.run(script, ...args);

/**
 * Types text for real, a key at a time (a line break as Return), and waits until the page has seen every
 * key, so that what follows comes after the text.
 */
async function type(text) {
  await focusWindow();
  const seen = await page('return window.__keysSeen');
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    if (i > 0) await xdotool('key', 'Return');
    if (lines[i]) await xdotool('type', '--delay', '15', lines[i]);
  }
  const keys = text.length;
  await waitFor(async () => (await page('return window.__keysSeen')) >= seen + keys, { what: `${keys} keys typed` });
}

/** Finds where the page's origin lies in the window, from a pointer move the page sees. */
async function measureOrigin() {
  const window = await focusWindow();
  await page(`window.__pointer = null;
    window.addEventListener('mousemove', (e) => { window.__pointer = [e.clientX, e.clientY]; }, true);`);
  await xdotool('mousemove', '--window', window, '400', '300');
  const [x, y] = await waitFor(() => page('return window.__pointer'), { what: 'the page to see the pointer' });
  return { window, dx: 400 - x, dy: 300 - y };
}

/** The centre of the first element that matches `selector` and whose text is `text`, else includes it (when given). */
async function centreOf(selector, text = null) {
  return waitFor(
    () =>
      page(
        `const [selector, text] = arguments;
         const all = [...document.querySelectorAll(selector)];
         const el = text === null ? all[0] : all.find((e) => e.textContent.trim() === text) ?? all.find((e) => e.textContent.includes(text));
         if (!el) return null;
         const r = el.getBoundingClientRect();
         return r.width > 0 ? [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)] : null;`,
        selector,
        text,
      ),
    { what: `${selector}${text === null ? '' : ` "${text}"`} on screen` },
  );
}

/** A real click (button 1, or 3 for the context menu) on an element. */
async function click(selector, { text = null, button = 1 } = {}) {
  const [x, y] = await centreOf(selector, text);
  await focusWindow();
  await xdotool('mousemove', '--window', origin.window, String(x + origin.dx), String(y + origin.dy));
  await xdotool('click', String(button));
}

const picker = async () => (await xdotool('search', '--onlyvisible', '--name', '^Open Folder$').catch(() => '')).split('\n')[0];

/**
 * "Open…", then the folder's path typed into the picker (a "/" opens its location field). The picker drops
 * keys that come before it has filled its views, and shows no sign of that moment: a try whose path did not
 * take is cancelled and made again.
 */
async function pickFolder(path) {
  for (let attempt = 1; ; attempt++) {
    await click('.sidebar header button', { text: 'Open…' });
    const dialog = await waitFor(picker, { what: 'the folder picker' });
    await waitFor(
      async () => {
        await xdotool('windowfocus', dialog);
        return (await xdotool('getwindowfocus')) === dialog;
      },
      { what: 'the picker to take focus' },
    );
    // The "/" opens the location field, which drops the keys that come while it is being shown (the path
    // arrived without the "t" of "/tmp"): the rest of the path comes once it shows.
    await xdotool('type', '/');
    await delay(500);
    await xdotool('type', '--delay', '20', path.slice(1));
    await delay(500);
    await xdotool('key', 'Return');
    const closed = await waitFor(async () => !(await picker()), { what: 'the picker to close', timeoutMs: 3000 }).catch(() => false);
    if (closed) return;
    if (attempt === 6) throw new Error('the folder picker did not take the path');
    while (await picker()) {
      await xdotool('key', 'Escape');
      await delay(200);
    }
  }
}

const textOf = (selector) => page(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);
const untilText = (selector, expected) =>
  waitFor(
    async () => {
      const text = await textOf(selector);
      return (typeof expected === 'string' ? text === expected : expected(text)) && text;
    },
    { what: `${selector} to read ${expected}` },
  );
const toast = () => textOf('[role="status"]');
const untilToast = (text) => waitFor(async () => (await toast()) === text, { what: `the toast "${text}"` });

/** The editor's mounted rows, top to bottom. */
const rows = () =>
  page(`return [...document.querySelectorAll('.viewport .row')]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((r) => r.textContent.replace(/\\u200b/g, ''))`);

/** The sidebar's groups: label and the titles listed under it. */
const sidebarGroups = () =>
  page(`return [...document.querySelectorAll('.sidebar section')].map((s) => ({
    label: s.querySelector('.label').textContent,
    titles: [...s.querySelectorAll('.entry .title')].map((t) => t.textContent),
  }))`);

// Every title listed, whatever its day: a run that crosses midnight moves the notes made before it to
// "Yesterday".
const sidebarTitles = async () => (await sidebarGroups()).flatMap((g) => g.titles);

const tabTitles = () => page(`return [...document.querySelectorAll('.tab-bar .tab .title')].map((t) => t.textContent)`);

const editorFocused = () => page(`return document.activeElement?.getAttribute('aria-label') === 'Editor input'`);
const untilEditorFocused = () => waitFor(editorFocused, { what: 'the editor to have the focus' });

/** Korean text as an input method commits it: a composition per syllable, ending in its commit. */
async function composeKorean(text) {
  await page(
    `const input = document.querySelector('textarea[aria-label="Editor input"]');
     for (const syllable of arguments[0]) {
       if (/\\s/.test(syllable)) {
         input.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: syllable, bubbles: true, cancelable: true }));
         continue;
       }
       input.dispatchEvent(new CompositionEvent('compositionstart', { data: '', bubbles: true }));
       input.dispatchEvent(new CompositionEvent('compositionupdate', { data: syllable, bubbles: true }));
       input.dispatchEvent(new CompositionEvent('compositionend', { data: syllable, bubbles: true }));
     }`,
    text,
  );
}

/** A paste of plain text into the focused element, as the clipboard would deliver it. */
async function paste(text) {
  await page(
    `const data = new DataTransfer();
     data.setData('text/plain', arguments[0]);
     document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    text,
  );
}

/** Text typed into the palette's field as an input method commits it (Korean has none under Xvfb). */
async function commitIntoField(selector, text) {
  await page(
    `const field = document.querySelector(arguments[0]);
     field.focus();
     field.setRangeText(arguments[1], field.selectionStart, field.selectionEnd, 'end');
     field.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: arguments[1], bubbles: true }));`,
    selector,
    text,
  );
}

const noteIdByTitle = async (title) => (await invoke(app, 'list_notes')).find((n) => n.title === title)?.id;
async function readNote(title) {
  const id = await noteIdByTitle(title);
  if (!id) throw new Error(`no note titled "${title}": ${(await invoke(app, 'list_notes')).map((n) => n.title).join(', ')}`);
  return (await invoke(app, 'read_note', { id })).content;
}

// Each step goes on from where the one before it left the window: after a failure the rest are skipped.
let broken = false;
function step(name, fn) {
  test(name, { timeout: 120_000 }, async (t) => {
    if (broken) return t.skip('an earlier step failed');
    try {
      await fn();
    } catch (error) {
      broken = true;
      await shot(`failed-${name.slice(0, 40).replace(/[^a-z]+/gi, '-')}`).catch(() => {});
      throw error;
    }
  });
}

const ENGLISH_TITLE = 'Quarterly plan';
const KOREAN_TITLE = '회의록 정리';
// Lines between the English note's head and its last line, so that the palette's hit lies far below the
// first screen and the reveal has to scroll to it.
const FILLER = Array.from({ length: 120 }, (_, i) => `filler line ${i + 1}: nothing to see here`).join('\n');
const TAIL = Array.from({ length: 60 }, (_, i) => `tail line ${i + 1}`).join('\n');
const englishText = (word) =>
  `# ${ENGLISH_TITLE}\nThe **${word}** review is on Friday, __not__ Monday.\n~~old ${word}~~ draft\n${FILLER}\n` +
  `Final ${word} numbers go here.\n${TAIL}`;

step('a new user opens a folder and writes two notes that the sidebar lists under Today', async () => {
  origin = await measureOrigin();
  await untilText('.sidebar .empty', 'No workspace opened');
  await shot('01-first-start');

  // "Open…" shows the desktop's folder picker; the folder's path is typed into it.
  await pickFolder(root);
  await untilText('.sidebar .path', root);
  await untilText('.sidebar .empty', 'No notes yet — click + to create one.');
  await shot('02-folder-opened');

  // The English note, typed, with Markdown that the rows style.
  await pressKeys('ctrl+n');
  await untilEditorFocused();
  await type(`# ${ENGLISH_TITLE}\nThe **budget** review is on Friday, __not__ Monday.\n~~old budget~~ draft\n`);
  await paste(`${FILLER}\n`);
  await type('Final budget numbers go here.');
  await paste(`\n${TAIL}`);
  await waitFor(async () => (await tabTitles()).some((t) => t.includes(ENGLISH_TITLE)), { what: 'the live title' });
  await pressKeys('ctrl+s');
  await untilToast('Saved');
  assert.equal(await readNote(ENGLISH_TITLE), englishText('budget'));
  // The document's start: Ctrl+Up, as the editor binds it (Ctrl+Home does nothing there).
  await pressKeys('ctrl+Up');
  await waitFor(async () => (await rows())[0] === `# ${ENGLISH_TITLE}`, { what: 'the top of the note' });
  const styled = await page(`
    const row = [...document.querySelectorAll('.viewport .row')].find((r) => r.textContent.startsWith('The '));
    return [...row.children].map((s) => [s.textContent, s.className.split(' ').filter((c) => ['bold', 'underline', 'strike'].includes(c)).join(' ')]);`);
  assert.deepEqual(
    styled.filter(([, cls]) => cls !== ''),
    [
      ['**budget**', 'bold'],
      ['__not__', 'underline'],
    ],
  );
  await shot('03-english-note-saved');

  // The Korean note: the heading's "# " and the line breaks are real presses, the syllables compositions.
  await pressKeys('ctrl+n');
  await waitFor(async () => (await rows()).join('') === '', { what: 'a new empty note' });
  await untilEditorFocused();
  await type('# ');
  await composeKorean(KOREAN_TITLE);
  await pressKeys('Return');
  await composeKorean('다음 주 월요일까지 예산 초안을 검토합니다.');
  await waitFor(async () => (await rows())[1] === '다음 주 월요일까지 예산 초안을 검토합니다.', {
    what: 'the Korean line drawn',
  });
  await pressKeys('ctrl+s');
  await untilToast('Saved');
  assert.equal(await readNote(KOREAN_TITLE), `# ${KOREAN_TITLE}\n다음 주 월요일까지 예산 초안을 검토합니다.`);

  const groups = await waitFor(
    async () => {
      const g = await sidebarGroups();
      return g.length === 1 && g[0].titles.length === 2 && g;
    },
    { what: 'both notes in the sidebar' },
  );
  assert.equal(groups[0].label, 'Today');
  assert.deepEqual([...groups[0].titles].sort(), [ENGLISH_TITLE, KOREAN_TITLE].sort());
  await shot('04-korean-note-saved-sidebar-today');
});

/** Opens the palette with Ctrl+K and waits for its field to have the focus. */
async function openPalette() {
  await pressKeys('ctrl+k');
  await waitFor(() => page(`return document.activeElement?.getAttribute('aria-label') === 'Search notes'`), {
    what: 'the palette field focused',
  });
}

const paletteTitles = () =>
  page(`return [...document.querySelectorAll('[role="option"] .title')].map((t) => t.textContent)`);
const untilPaletteTitles = (expected) =>
  waitFor(
    async () => {
      const titles = await paletteTitles();
      return JSON.stringify(titles) === JSON.stringify(expected) && titles;
    },
    { what: `the palette to list ${expected.join(', ')}` },
  );

step('the palette finds notes in Korean and English, and opening a hit lands on the match', async () => {
  // Both tabs closed (they are saved, so nothing asks): the hits come from the host's index.
  await pressKeys('ctrl+w');
  await waitFor(async () => (await tabTitles()).length === 1, { what: 'one tab left' });
  await pressKeys('ctrl+w');
  await waitFor(async () => (await tabTitles()).length === 0, { what: 'no tab left' });

  await openPalette();
  await untilText('.results .note', 'Type to search titles and body.');
  await shot('05-palette-empty');

  // Two syllables, then a third: the list follows the query.
  await commitIntoField('input[aria-label="Search notes"]', '회의');
  await untilPaletteTitles([KOREAN_TITLE]);
  await shot('06-palette-korean-two-syllables');
  await page(`const f = document.querySelector('input[aria-label="Search notes"]'); f.value = ''; f.dispatchEvent(new InputEvent('input'));`);
  await commitIntoField('input[aria-label="Search notes"]', '월요일');
  await untilPaletteTitles([KOREAN_TITLE]);
  await untilText('[role="option"] mark', '월요일');
  await shot('07-palette-korean-three-syllables');

  // English, typed for real: the query replaces the Korean one.
  await pressKeys('ctrl+a', 'BackSpace');
  await untilText('.results .note', 'Type to search titles and body.');
  await type('budget numbers');
  await untilPaletteTitles([ENGLISH_TITLE]);
  await untilText('[role="option"] mark', 'budget numbers');
  await shot('08-palette-english');

  await pressKeys('Return');
  await waitFor(async () => (await tabTitles()).length === 1, { what: 'the hit opened in a tab' });
  // The reveal selects the match on the last line and scrolls it into the middle of the view.
  const status = await untilText('.bottom-bar .status', (t) => t?.startsWith('14 chars selected'));
  assert.equal(status, '14 chars selected (13 excl. whitespace)');
  const landed = await waitFor(
    () =>
      page(`
        const sel = document.querySelector('.viewport .selection');
        const viewport = document.querySelector('.viewport');
        if (!sel || viewport.scrollTop === 0) return null;
        const row = [...document.querySelectorAll('.viewport .row')].find((r) => r.style.top === sel.style.top);
        const middle = viewport.scrollTop + viewport.clientHeight / 2;
        return { text: row?.textContent, offCentre: Math.abs(parseFloat(sel.style.top) - middle) / viewport.clientHeight };`),
    { what: 'the match scrolled into view and selected' },
  );
  assert.equal(landed.text, 'Final budget numbers go here.');
  assert.ok(landed.offCentre < 0.2, `the match is near the middle of the view (${landed.offCentre})`);
  assert.equal(await editorFocused(), true);
  await shot('09-hit-opened-at-match');
});

const findCount = () => textOf('.find-bar .count');
const untilCount = (expected) => untilText('.find-bar .count', expected);

step('find and replace in the editor: step, replace one, replace all, undo', async () => {
  // Ctrl+F is the menu's Find…; the selection the reveal left seeds the query.
  await pressKeys('ctrl+f');
  await waitFor(() => page(`return document.activeElement?.getAttribute('aria-label') === 'Find'`), {
    what: 'the find field focused',
  });
  assert.equal(await page(`return document.querySelector('input[aria-label="Find"]').value`), 'budget numbers');
  await untilCount('1 / 1');

  // A new query typed over the selected one: the hits of 'budget', the preview on the first after the caret.
  await type('budget');
  await untilCount((t) => /^\d \/ 3$/.test(t));
  await pressKeys('Return');
  const stepped = await findCount();
  await pressKeys('Return');
  await untilCount((t) => t !== stepped);
  await shot('10-find-bar-stepping');

  // The replace row, then one replacement from its field: the next hit stays active, nothing selected.
  await click('.find-bar button[aria-label="Toggle replace"]');
  await click('.find-bar input[aria-label="Replace"]');
  await type('cost');
  const before = await findCount();
  await pressKeys('Return');
  await untilCount((t) => t !== before && t.endsWith('/ 2'));
  assert.equal(await untilText('.bottom-bar .status', (t) => t?.startsWith('Ln ')) !== null, true);
  await shot('11-replaced-one');

  await click('.find-bar button[title="Replace all"]');
  await untilCount('No matches');
  await pressKeys('ctrl+s');
  await untilToast('Saved');
  assert.equal(await readNote(ENGLISH_TITLE), englishText('cost'));
  await shot('12-replaced-all');

  // Undo from the editor, the bar still open: each replacement comes back in two steps (its insert, then
  // its hit), and the count follows the text.
  await click('.viewport .row', { text: 'filler line 1:' });
  await untilEditorFocused();
  await pressKeys('ctrl+z');
  await pressKeys('ctrl+z');
  await untilCount((t) => t.endsWith('/ 1'));
  await pressKeys('ctrl+z', 'ctrl+z', 'ctrl+z', 'ctrl+z');
  await untilCount((t) => t.endsWith('/ 3'));
  await pressKeys('ctrl+s');
  await untilToast('Saved');
  assert.equal(await readNote(ENGLISH_TITLE), englishText('budget'));
  await shot('13-undone');

  await pressKeys('Escape');
  await waitFor(async () => (await page(`return document.querySelector('.find-bar') === null`)), {
    what: 'the find bar closed',
  });
  await untilEditorFocused();
});

step('a note goes to the trash through the context menu and comes back; another is deleted for good', async () => {
  // A third note, only to be deleted for good.
  await pressKeys('ctrl+n');
  // The last note's editor holds the focus until the new one is up: wait for the new note's empty text.
  await waitFor(async () => (await rows()).join('') === '', { what: 'a new empty note' });
  await untilEditorFocused();
  await type('Scratch');
  await pressKeys('ctrl+s');
  await untilToast('Saved');
  await waitFor(async () => (await sidebarTitles()).length === 3, { what: 'three notes listed' });

  // Right click on the Korean note: the menu, then its delete item and the question.
  const trashKorean = async () => {
    await click('.sidebar .entry', { text: KOREAN_TITLE, button: 3 });
    await waitFor(() => page(`return !!document.querySelector('[role="menu"]')`), { what: 'the context menu' });
  };
  await trashKorean();
  await shot('14-context-menu');
  await click('[role="menuitem"]', { text: '삭제' });
  await untilText('.backdrop h2', `Move "${KOREAN_TITLE}" to trash?`);
  await shot('15-delete-question');
  await click('.backdrop button', { text: 'Move to Trash' });
  await waitFor(async () => !(await sidebarTitles()).includes(KOREAN_TITLE), { what: 'the note gone from the sidebar' });

  await click('.bottom-bar button[aria-label="Open trash"]');
  await untilText('[aria-label="Trash"] .title', KOREAN_TITLE);
  assert.equal(await textOf('[aria-label="Trash"] .left'), '30 days left');
  await shot('16-trash-panel');
  await click('[aria-label="Trash"] button', { text: 'Restore' });
  await untilToast('Restored');
  await untilText('[aria-label="Trash"] .note', 'Trash is empty.');
  await waitFor(async () => (await sidebarTitles()).includes(KOREAN_TITLE), { what: 'the note back in the sidebar' });
  assert.equal(await readNote(KOREAN_TITLE), `# ${KOREAN_TITLE}\n다음 주 월요일까지 예산 초안을 검토합니다.`);
  await shot('17-restored');
  await pressKeys('Escape');
  await waitFor(async () => (await page(`return !document.querySelector('[aria-label="Trash"]')`)), { what: 'the trash closed' });

  // The scratch note: trash, then delete for good from the panel, without a question.
  const scratchId = await noteIdByTitle('Scratch');
  await click('.sidebar .entry', { text: 'Scratch', button: 3 });
  await click('[role="menuitem"]', { text: '삭제' });
  await untilText('.backdrop h2', 'Move "Scratch" to trash?');
  await pressKeys('Return');
  await waitFor(async () => !(await sidebarTitles()).includes('Scratch'), { what: 'Scratch gone from the sidebar' });
  await click('.bottom-bar button[aria-label="Open trash"]');
  await untilText('[aria-label="Trash"] .title', 'Scratch');
  await click('[aria-label="Trash"] button.overlay-danger', { text: 'Delete' });
  await untilToast('Deleted permanently');
  await untilText('[aria-label="Trash"] .note', 'Trash is empty.');
  assert.deepEqual(await invoke(app, 'list_trashed_notes'), []);
  assert.equal(await noteIdByTitle('Scratch'), undefined);
  const files = readdirSync(root, { recursive: true }).map(String);
  assert.ok(!files.some((f) => f.includes(scratchId)), `no file of the purged note is left: ${files.join(', ')}`);
  await shot('18-deleted-for-good');
  await click('[aria-label="Trash"] button[aria-label="Close"]');
  await waitFor(async () => (await page(`return !document.querySelector('[aria-label="Trash"]')`)), { what: 'the trash closed' });
});

step('closing a dirty tab asks, and each answer does what it says', async () => {
  const stored = `# ${KOREAN_TITLE}\n다음 주 월요일까지 예산 초안을 검토합니다.`;
  const openKorean = async () => {
    await click('.sidebar .entry', { text: KOREAN_TITLE });
    await waitFor(async () => (await rows())[0] === `# ${KOREAN_TITLE}`, { what: 'the Korean note shown' });
    await untilEditorFocused();
    await pressKeys('ctrl+Down');
  };
  const askToClose = async () => {
    await pressKeys('ctrl+w');
    await untilText('.backdrop h2', `Save changes to "${KOREAN_TITLE}"?`);
  };
  const koreanTabOpen = async () => (await tabTitles()).some((t) => t.includes(KOREAN_TITLE));

  await openKorean();
  await type(' ok');
  await askToClose();
  await shot('19-close-question');

  await click('.backdrop button', { text: 'Cancel' });
  await waitFor(async () => (await page(`return !document.querySelector('.backdrop')`)), { what: 'the question gone' });
  assert.equal(await koreanTabOpen(), true);
  assert.equal((await rows())[1], '다음 주 월요일까지 예산 초안을 검토합니다. ok');

  await askToClose();
  await click('.backdrop button', { text: "Don't Save" });
  await waitFor(async () => !(await koreanTabOpen()), { what: 'the tab closed' });
  assert.equal(await readNote(KOREAN_TITLE), stored);
  await shot('20-closed-without-saving');

  await openKorean();
  assert.equal((await rows())[1], '다음 주 월요일까지 예산 초안을 검토합니다.');
  await type(' saved');
  await askToClose();
  await click('.backdrop button', { text: 'Save' });
  await untilToast('Saved');
  await waitFor(async () => !(await koreanTabOpen()), { what: 'the tab closed after saving' });
  assert.equal(await readNote(KOREAN_TITLE), `${stored} saved`);
  await shot('21-saved-and-closed');

  // The keys: Escape cancels, Enter saves.
  await openKorean();
  await type('!');
  await askToClose();
  await pressKeys('Escape');
  await waitFor(async () => (await page(`return !document.querySelector('.backdrop')`)), { what: 'the question gone' });
  assert.equal(await koreanTabOpen(), true);
  await askToClose();
  await pressKeys('Return');
  await waitFor(async () => !(await koreanTabOpen()), { what: 'the tab closed after Enter' });
  assert.equal(await readNote(KOREAN_TITLE), `${stored} saved!`);
});
