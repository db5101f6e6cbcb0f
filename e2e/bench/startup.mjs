// Start-up: from the request that starts the program to the page's first script having run, median of 10
// runs, and the memory of the program's processes (the host and WebKit's) once the page is up.
//
// The page's clock and this process's are the same wall clock. "First script" is the page's
// DOMContentLoaded, which comes right after its module script has run.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { binary, openApp, startKlovDriver } from '../lib/klov.mjs';
import { fmt, median } from './stats.mjs';

const RUNS = 10;

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
    } catch {}
  }
  const found = [];
  const walk = (p) => {
    for (const [child, parent] of parents) if (parent === p) found.push(child), walk(child);
  };
  walk(pid);
  return found;
}

function memory(pid) {
  const field = (text, name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  let pss = 0;
  try {
    pss = field(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss');
  } catch {}
  const name = status.match(/^Name:\s+(.*)$/m)[1];
  return { name, rss: field(status, 'VmRSS'), pss };
}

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
