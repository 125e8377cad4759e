/// <reference types="vitest" />
import { defineConfig } from "vite";

export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  define: {
    __SERVICE_ORIGIN__: JSON.stringify(process.env.QT_SERVICE_ORIGIN ?? "https://time.quorvia.example"),
    __CRASH_DSN__: JSON.stringify(process.env.QT_CRASH_DSN ?? ""),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/testing/setup.ts"],
    // The DOM tests type and click through user-event; on a machine busy with
    // other builds one test can take far longer than vitest's 5 s default.
    testTimeout: 30_000,
    // The week summary embeds the style sheet's token layer as text.
    css: { include: [/ui\/styles\.css/] },
  },
});
