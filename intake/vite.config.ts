import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The desktop build: the host embeds everything under dist-desktop at its own build time.
export default defineConfig({
  plugins: [react()],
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
