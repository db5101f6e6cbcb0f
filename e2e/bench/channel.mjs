// Command channel: page → host → page round trip of a trivial command (close_large_file), as the page's shell
// module makes it (arguments written as JSON, the answer parsed), and the same with a 1 MiB string argument.
// The reference, in the same page: a round trip through a MessageChannel, the cheapest asynchronous hop there.
//
// The page's clock ticks in whole milliseconds, so small calls are timed in batches of 10 and each batch gives
// one per-call figure.
//
// Then a dirty 16 MB note's tab state sent as the page sends it, cut in its parts on the page's main thread:
// the lines joined into the text, the arguments' JSON text, the post (the web view copies the message), and
// the longest the page waits for a turn of its event loop until the answer. Beside it, the same post with the
// text's JSON form made beforehand and the arguments joined around it, as a cache of that form would send it:
// the web view then joins the pieces into one string before its copy.
import { openApp, startKlovDriver } from '../lib/klov.mjs';
import { fmt, median, percentile } from './stats.mjs';
import { makeText } from './texts.mjs';

const measure = `
  const [argument, batches, batchSize, done] = arguments;
  const handler = window.webkit.messageHandlers.klov_invoke;
  const invoke = async (args) =>
    JSON.parse(await handler.postMessage({ cmd: 'close_large_file', args: JSON.stringify(args) }));
  const channel = new MessageChannel();
  const hop = (data) => new Promise((resolve) => {
    channel.port2.onmessage = (e) => resolve(e.data);
    channel.port1.postMessage(data);
  });
  const run = async (call) => {
    for (let i = 0; i < 20; i++) await call(); // warm-up
    const perCall = [];
    for (let b = 0; b < batches; b++) {
      const start = performance.now();
      for (let i = 0; i < batchSize; i++) await call();
      perCall.push((performance.now() - start) / batchSize);
    }
    return perCall;
  };
  const path = argument === 0 ? 'x' : 'x'.repeat(argument);
  (async () => ({
    channel: await run(() => invoke({ path })),
    reference: await run(() => hop(JSON.stringify({ path }))),
  }))().then(done, (e) => done(String(e)));
`;

const largeSend = `
  const [sends, done] = arguments;
  const handler = window.webkit.messageHandlers.klov_invoke;
  const lines = window.__text.split('\\n');
  delete window.__text;
  delete window.__workspaceTexts;
  const undoLog = '{"undoStack":[[{"kind":"delete","from":{"line":5,"col":3},"to":{"line":5,"col":4}}]],"redoStack":[]}';
  const tabOf = (unsavedContent) => ({ noteId: 'n', position: 0, cursorLine: 1, cursorCol: 2, scrollTop: 3, unsavedContent, undoLog });
  const parts = { join: [], json: [], post: [], wait: [], jsonOfText: [], spliced: [] };
  const timed = (part, work) => {
    const start = performance.now();
    const result = work();
    parts[part].push(performance.now() - start);
    return result;
  };
  // The longest gap between turns of the event loop until the answer settles.
  const longestWait = async (sent) => {
    let settled = false;
    sent.catch(() => {}).finally(() => (settled = true));
    let longest = 0;
    let last = performance.now();
    while (!settled) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }
    return longest;
  };
  const pause = () => new Promise((resolve) => setTimeout(resolve, 200));
  (async () => {
    for (let i = 0; i < sends; i++) {
      const text = timed('join', () => lines.join('\\n'));
      const args = timed('json', () => JSON.stringify({ tab: tabOf(text) }));
      const sent = timed('post', () => handler.postMessage({ cmd: 'close_large_file', args }));
      parts.wait.push(await longestWait(sent));
      await pause();
      const jsonOfText = timed('jsonOfText', () => JSON.stringify(text));
      const head = JSON.stringify({ tab: tabOf(null) }).replace(/"unsavedContent":null,/, '');
      const splicedArgs = head.slice(0, -2) + ',"unsavedContent":' + jsonOfText + '}}';
      const again = timed('spliced', () => handler.postMessage({ cmd: 'close_large_file', args: splicedArgs }));
      await again.catch(() => {});
      await pause();
    }
    return parts;
  })().then(done, (e) => done(String(e)));
`;

const driver = await startKlovDriver();
try {
  const app = await openApp(driver);
  await app.setTimeouts({ script: 300_000 });
  const report = (title, result, goal) => {
    console.log(title);
    console.log('  channel    median %s   p99 %s   (goal: %s)', fmt(median(result.channel)),
      fmt(percentile(result.channel, 99)), goal);
    console.log('  reference  median %s   p99 %s   (MessageChannel in the page)', fmt(median(result.reference)),
      fmt(percentile(result.reference, 99)));
  };
  report('round trip, trivial command (1,000 calls in batches of 10)', await app.runAsync(measure, 0, 100, 10),
    'median < 0.5 ms');
  report('round trip, 1 MiB string argument (100 calls, one at a time)', await app.runAsync(measure, 1 << 20, 100, 1),
    'median < 20 ms');
  const made = await app.run(makeText, 16 << 20, 0, false);
  const parts = await app.runAsync(largeSend, 8);
  console.log("a dirty 16 MB note's tab state (%d lines), on the page's main thread (8 sends, medians)", made.lines);
  const line = (title, values) => console.log('  %s %s', title.padEnd(48), fmt(median(values)));
  line('lines joined into the text', parts.join);
  line("the arguments' JSON text", parts.json);
  line('the post (the web view copies the message)', parts.post);
  line('longest wait for a turn until the answer', parts.wait);
  line("reference: the text's JSON form alone", parts.jsonOfText);
  line('reference: the post of arguments joined around it', parts.spliced);
  await app.close();
} finally {
  await driver.stop();
}
