// Command channel: page → host → page round trip of a trivial command (close_large_file), as the page's shell
// module makes it (arguments written as JSON, the answer parsed), and the same with a 1 MiB string argument.
// The reference, in the same page: a round trip through a MessageChannel, the cheapest asynchronous hop there.
//
// The page's clock ticks in whole milliseconds, so small calls are timed in batches of 10 and each batch gives
// one per-call figure.
import { openApp, startKlovDriver } from '../lib/klov.mjs';
import { fmt, median, percentile } from './stats.mjs';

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
  await app.close();
} finally {
  await driver.stop();
}
