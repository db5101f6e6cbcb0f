import { mount } from 'svelte';
import App from './App.svelte';
// Imported after the components so that the global rules come last in the built style sheet.
import './app.css';
import { afterNextFrame } from './lib/frames';

// The web view's first frame sets up its drawing, which takes a while on its own threads (some 100 ms on a
// software renderer); let through before the page is built, it overlaps the build and the workspace's opening
// instead of holding back the frame that shows them.
await afterNextFrame();

const app = mount(App, { target: document.getElementById('app')! });

export default app;
