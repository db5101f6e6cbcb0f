import { writable } from './observable';

/** Whether the trash panel is shown. */
export const trashPanelOpen = writable(false);
