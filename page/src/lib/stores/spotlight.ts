import { writable } from './observable';

/** Whether the search palette is shown. */
export const spotlightOpen = writable(false);
