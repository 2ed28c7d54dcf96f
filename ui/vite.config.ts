import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

export default defineConfig({
  plugins: [vue()],
  // Assets are served from app://localhost/, so absolute paths work in both windows.
  base: '/',
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    setupFiles: ['./testing/noNetwork.ts'],
    // Generous: the suite shares the machine with builds and browser tests.
    testTimeout: 30_000,
    exclude: ['node_modules/**', 'dist/**', 'browser-tests/**'],
  },
})
