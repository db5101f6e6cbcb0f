// Workspaces made for a test: notes and a stored session written through the host, for the program's next
// start to restore.
import { mainWindow, openApp, xdotool } from './klov.mjs';
import { descendants, processName } from './processes.mjs';
import { waitFor } from './webdriver.mjs';

// The page stores its own session whenever its timers or its unload say so, and the host writes it into
// whatever workspace is open: it would replace the session being prepared. Until the program is closed,
// the page's own session commands are answered without reaching the host. The replaced postMessage lives on
// the handler's script object, which the engine collects once nothing refers to it, handing the page a new
// one with the host's own postMessage at its next look-up: the window holds this one.
const silencePage = `
  const handler = window.webkit.messageHandlers.klov_invoke;
  if (!handler.__silenced) {
    const post = handler.postMessage.bind(handler);
    const quiet = ['save_session', 'save_tab_state', 'set_active_tab', 'remove_tab_state'];
    handler.postMessage = (message) => (quiet.includes(message.cmd) && !message.own ? Promise.resolve('null') : post(message));
    handler.__silenced = true;
    window.__silencedHandler = handler;
  }
`;

/** A host command of the test's own; `text`: the index of a text in the page that becomes `content`. */
async function call(app, cmd, args, text = null) {
  const answer = await app.runAsync(
    `const [cmd, args, text, done] = arguments;
     if (text !== null) args.content = window.__workspaceTexts[text];
     window.webkit.messageHandlers.klov_invoke.postMessage({ cmd, args: JSON.stringify(args), own: true }).then(
       (value) => done({ value }),
       (error) => done({ error: error instanceof Error ? error.message : String(error) }));`,
    cmd,
    args,
    text,
  );
  if ('error' in answer) throw new Error(`${cmd}: ${answer.error}`);
  return JSON.parse(answer.value);
}

/**
 * Makes `root` a workspace with one note per text and a stored session, and the page's remembered
 * workspace. `texts` are strings, or null when the page already holds them in `window.__workspaceTexts`
 * (a large text made in the page need not cross the driver). `tabs`: { note (index of its text),
 * cursorLine, cursorCol, scrollTop? } in tab order; `active`: the index of the active tab. Answers the
 * notes' ids. The program must then be closed (`restart`), and nothing of its page's is stored after.
 */
export async function storeWorkspace(app, root, { texts = null, tabs, active = 0 }) {
  // The page reopens the workspace it remembers at start; the host must be done with that before it opens
  // this one, or the late open would win.
  const remembered = await app.run('return localStorage.getItem("klov-pad:lastWorkspace")');
  if (remembered) {
    await waitFor(() => app.run('return document.querySelector(".sidebar .path")?.textContent === arguments[0]', remembered), {
      what: 'the remembered workspace to open',
    });
  }
  await app.run(silencePage);
  if (texts) await app.run('window.__workspaceTexts = arguments[0]', texts);
  const count = await app.run('return window.__workspaceTexts.length');
  await call(app, 'open_workspace', { path: root });
  const ids = [];
  for (let i = 0; i < count; i++) {
    const { id } = await call(app, 'create_note', {});
    await call(app, 'write_note', { id, expectedMtimeMs: null }, i);
    ids.push(id);
  }
  await call(app, 'save_session', {
    session: {
      tabs: tabs.map(({ note, cursorLine, cursorCol, scrollTop = 0 }, position) => ({
        noteId: ids[note],
        position,
        cursorLine,
        cursorCol,
        scrollTop,
        unsavedContent: null,
        undoLog: null,
      })),
      activeTab: tabs.length > 0 ? ids[tabs[active].note] : null,
    },
  });
  await app.run('delete window.__workspaceTexts; localStorage.setItem("klov-pad:lastWorkspace", arguments[0])', root);
  return ids;
}

/** The program's own process, among those the driver started. */
export function programPid(driver) {
  const [pid] = descendants(driver.pid).filter((p) => processName(p) === 'klov-test');
  if (!pid) throw new Error('no klov-test runs under the driver');
  return pid;
}

/** Waits until the program's window has gone. */
export async function windowGone() {
  await waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', '^Klov$').catch(() => '')) === '', {
    what: 'the window to close',
  });
}

/**
 * Closes the program as a user would and waits for its window to go. After `storeWorkspace` the page's own
 * session commands are still held back, so its last flush stores nothing; the web view's local storage is
 * written out, which a killed program may not have done (it would then reopen another workspace).
 */
export async function quit(app) {
  await mainWindow();
  await app.close();
  await windowGone();
}

/** Closes the program and starts it again. */
export async function restart(driver, app) {
  await quit(app);
  return openApp(driver);
}
