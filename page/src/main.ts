import { mount } from 'svelte';
import App from './App.svelte';
// Imported after the components so that the global rules come last in the built style sheet.
import './app.css';

const app = mount(App, { target: document.getElementById('app')! });

export default app;
