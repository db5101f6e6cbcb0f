// Start-up: from the request that starts the program to the page's first script having run, median of 10
// runs, and the memory of the program's processes (the host and WebKit's) once the page is up.
//
// The page's clock and this process's are the same wall clock. "First script" is the page's
// DOMContentLoaded, which comes right after its module script has run.
import { spawnSync } from 'node:child_process';
import { binary, openApp, startKlovDriver } from '../lib/klov.mjs';
import { descendants, memory } from '../lib/processes.mjs';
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

const driver = await startKlovDriver();
const startups = [];
let processes = [];
try {
  for (let i = 0; i < RUNS; i++) {
    const requested = Date.now();
    const app = await openApp(driver);
    const ran = await app.run(
      'const n = performance.getEntriesByType("navigation")[0]; return performance.timeOrigin + n.domContentLoadedEventStart',
    );
    startups.push(ran - requested);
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
