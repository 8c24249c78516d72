/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// Release values; a CMake build passes its own through the environment so that an
// end-to-end or demo build shows the simulator's host and loads covers from its storage.
const RELEASE_STORE_ORIGIN = "https://orvane-hub.store.example";
const RELEASE_STORAGE_ORIGIN = "https://media.orvane.example";

function settingFromEnv(name: string, fallback: string): string {
  const value = process.env[name];
  return value && value.trim() !== "" ? value.trim() : fallback;
}

const storeOrigin = settingFromEnv("HUB_STORE_ORIGIN", RELEASE_STORE_ORIGIN);
const releaseStorageOrigin = settingFromEnv("HUB_RELEASE_STORAGE_ORIGIN", RELEASE_STORAGE_ORIGIN).replace(/\/+$/, "");

export default defineConfig({
  plugins: [react()],
  define: {
    __STORE_HOST__: JSON.stringify(new URL(storeOrigin).hostname),
    __RELEASE_STORAGE_ORIGIN__: JSON.stringify(releaseStorageOrigin),
  },
  build: {
    // The hub's web view is Qt WebEngine 6.4, that is Chromium 102.
    target: "chrome102",
    cssTarget: "chrome102",
    sourcemap: false,
    // Chromium 102 preloads modules itself; the polyfill would only add code.
    modulePreload: { polyfill: false },
    // Nothing may be inlined as a data URL or split off: the embedded table has a fixed set of files.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
  },
});
