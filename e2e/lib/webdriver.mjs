// A small WebDriver client for the test build of Klov, driven through WebKitWebDriver. Every request has a
// deadline: a session that cannot be created would otherwise hang the run.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as delay } from 'node:timers/promises';

const REQUEST_TIMEOUT_MS = 60_000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** Polls `check` until it answers something truthy, or fails after `timeoutMs`. */
export async function waitFor(check, { timeoutMs = 20_000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await delay(intervalMs);
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const json = await response.json();
  if (!response.ok) {
    const { error, message } = json.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error}: ${message}`);
  }
  return json.value;
}

/** Starts WebKitWebDriver with the given environment for the program it launches. */
export async function startDriver(env = {}) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  await waitFor(async () => (await request(base, 'GET', '/status')).ready, { what: 'WebKitWebDriver to listen' });
  return {
    base,
    pid: child.pid,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await Promise.race([exited, delay(5000)]);
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      }
    },
  };
}

/** A session: one running instance of the program with its window. */
export async function startSession(driver, binary) {
  const capabilities = {
    alwaysMatch: {
      browserName: 'klov',
      'webkitgtk:browserOptions': { binary, args: [] },
    },
  };
  const { sessionId } = await request(driver.base, 'POST', '/session', { capabilities });
  const path = (p) => `/session/${sessionId}${p}`;
  return {
    id: sessionId,
    /** Runs a function body in the page and answers its return value. */
    run: (script, ...args) => request(driver.base, 'POST', path('/execute/sync'), { script, args }),
    /** Runs a function body in the page that calls its last argument with the answer. */
    runAsync: (script, ...args) => request(driver.base, 'POST', path('/execute/async'), { script, args }),
    url: () => request(driver.base, 'GET', path('/url')),
    navigate: (url) => request(driver.base, 'POST', path('/url'), { url }),
    screenshot: () => request(driver.base, 'GET', path('/screenshot')),
    setTimeouts: (timeouts) => request(driver.base, 'POST', path('/timeouts'), timeouts),
    close: () => request(driver.base, 'DELETE', path('')).catch(() => {}),
  };
}
