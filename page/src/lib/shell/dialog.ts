// The host's open dialog. Kept in a module of its own so that the page loads it only when it first needs it.
import { errorText, post } from './channel';

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}

/** Shows the host's open dialog; resolves with the chosen path, or null when cancelled. */
export async function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  let text: string;
  try {
    text = JSON.stringify(options);
  } catch (error) {
    throw `invalid dialog options: ${errorText(error)}`;
  }
  return (await post('klov_dialog', text)) as string | string[] | null;
}
