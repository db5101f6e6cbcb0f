// Start-up: from the request that starts the program to the page's first script having run and to the first
// frame that shows the built page, median of 10 runs, and the memory of the program's processes (the host and
// WebKit's) once the page is up.
//
// The page's clock and this process's are the same wall clock. "First script" is the page's
// DOMContentLoaded, which comes once its module script has run up to its first wait. "Page drawn" is the
// paint of the first frame in which the page's root holds the built page, watched from the document's start.
import { spawnSync } from 'node:child_process';
import { binary, openApp, startKlovDriver } from '../lib/klov.mjs';
import { descendants, memory } from '../lib/processes.mjs';
import { waitFor } from '../lib/webdriver.mjs';
import { fmt, median } from './stats.mjs';

const RUNS = 10;

function timeSpawn(command, args, env) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    spawnSync(command, args, { env, stdio: 'ignore' });
    times.push(performance.now() - start);
  }
  return median(times);
}

// Set at the start of every document (the test build runs it from KLOV_TEST_DOCUMENT_SCRIPT).
process.env.KLOV_TEST_DOCUMENT_SCRIPT = `
  window.__pageDrawn = null;
  const observer = new MutationObserver(() => {
    if (!document.querySelector('#app > *')) return;
    observer.disconnect();
    requestAnimationFrame(() => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => (window.__pageDrawn = performance.timeOrigin + performance.now());
      ch.port2.postMessage(0);
    });
  });
  observer.observe(document, { childList: true, subtree: true });
`;
const driver = await startKlovDriver();
const startups = [];
const drawn = [];
let processes = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const requested = Date.now();
    const app = await openApp(driver);
    const ran = await app.run(
      'const n = performance.getEntriesByType("navigation")[0]; return performance.timeOrigin + n.domContentLoadedEventStart',
    );
    startups.push(ran - requested);
    drawn.push((await waitFor(() => app.run('return window.__pageDrawn'), { what: 'the page drawn' })) - requested);
    if (i === RUNS - 1) processes = descendants(driver.pid).map(memory);
    await app.close();
  }
} finally {
  await driver.stop();
}

const noDisplay = { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' };
console.log('start-up (median of %d runs)', RUNS);
console.log('  request to first page script  %s   (goal < 400 ms; runs: %s)', fmt(median(startups)),
  startups.map((t) => Math.round(t)).join(' '));
console.log('  request to page drawn            %s   (runs: %s)', fmt(median(drawn)), drawn.map((t) => Math.round(t)).join(' '));
console.log('  reference: spawn of /bin/true  %s', fmt(timeSpawn('/bin/true', [])));
console.log('  reference: klov-test loading and failing without a display  %s', fmt(timeSpawn(binary, [], noDisplay)));
console.log('memory once the page is up');
let rss = 0;
let pss = 0;
for (const p of processes) {
  console.log('  %s RSS %d MiB, PSS %d MiB', p.name.padEnd(22), Math.round(p.rss / 1024), Math.round(p.pss / 1024));
  rss += p.rss;
  pss += p.pss;
}
console.log('  %s RSS %d MiB, PSS %d MiB', 'total'.padEnd(22), Math.round(rss / 1024), Math.round(pss / 1024));
