import { describe, expect, it } from 'vitest';
import { daysLeft } from './trash';

const DAY = 86_400_000;
const now = 1_700_000_000_000;

describe('daysLeft', () => {
  it.each([
    ['a moment ago', now - 1, 30],
    ['just now', now, 30],
    ['29.5 days ago', now - 29.5 * DAY, 1],
    ['exactly 30 days ago', now - 30 * DAY, 0],
    ['31 days ago', now - 31 * DAY, 0],
    ['one day ago', now - DAY, 29],
  ])('%s: %i', (_, deletedAtMs, days) => {
    expect(daysLeft(deletedAtMs, now)).toBe(days);
  });
});
