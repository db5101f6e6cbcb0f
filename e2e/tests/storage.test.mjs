import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { openApp, startKlovDriver } from '../lib/klov.mjs';

let driver;
before(async () => {
  driver = await startKlovDriver();
});
after(async () => {
  await driver?.stop();
});

test('local storage written in one run is read in the next', { timeout: 120_000 }, async () => {
  const token = randomUUID();
  const first = await openApp(driver);
  await first.run('localStorage.setItem("e2e.token", arguments[0])', token);
  await first.close();

  const second = await openApp(driver);
  try {
    assert.equal(await second.run('return localStorage.getItem("e2e.token")'), token);
    assert.equal(await second.run('return location.origin'), 'klov://app');
  } finally {
    await second.close();
  }
  // The test build keeps its data where it was told to, away from the user's.
  assert.ok(existsSync(join(driver.dataDir, 'data')));
});
