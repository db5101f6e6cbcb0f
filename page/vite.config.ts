import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  // Component tests mount the browser build of Svelte in a simulated document.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: true,
    target: 'es2022',
    // The web view supports module preloading; the polyfill would only be one more thing running at start.
    modulePreload: { polyfill: false },
    // One style sheet for the whole page, and every file named "index-<hash>" so that the host's table of
    // embedded files has one simple shape.
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
        // The page's code, the component library and the shell's interface make one bundle; only the dialog
        // module stays apart, loaded the first time the host client is used.
        manualChunks: (id) => (id.endsWith('/src/lib/shell/dialog.ts') ? undefined : 'index'),
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    environment: 'node',
  },
});
