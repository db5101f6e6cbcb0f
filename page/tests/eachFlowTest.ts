// The set-up shared by the tests of the page's flows: fake timers, a fresh fake host and console errors
// caught for each test (the flows log the failures the tests provoke), all undone after it.

import { type MockInstance, afterEach, beforeEach, vi } from 'vitest';
import { FakeHost } from './fakeBackend';

export interface FlowTest {
  host: FakeHost;
  errors: MockInstance<typeof console.error>;
}

/** Registers the set-up around each test of the file; `begin` hears each test's fresh host and error spy. */
export function eachFlowTest(begin: (test: FlowTest) => void): void {
  beforeEach(() => {
    vi.useFakeTimers();
    begin({ host: new FakeHost(), errors: vi.spyOn(console, 'error').mockImplementation(() => {}) });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });
}
