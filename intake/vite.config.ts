import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Plugin } from "vite";

// The pdf.js worker is served as "/pdf/pdf.worker.min.mjs", one of the embedded scripts with a digest.
function pdfWorker(): Plugin {
  const source = createRequire(import.meta.url).resolve("pdfjs-dist/build/pdf.worker.min.mjs");
  return {
    name: "lumenook-pdf-worker",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "pdf/pdf.worker.min.mjs", source: readFileSync(source) });
    },
  };
}

// The desktop build: the host embeds everything under dist-desktop at its own build time.
export default defineConfig({
  plugins: [react(), pdfWorker()],
  build: {
    outDir: "dist-desktop",
    emptyOutDir: true,
    // The host serves every file from its own container; inlined data URLs would only hide assets
    // from the script digests.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
