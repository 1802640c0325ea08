import { defineConfig } from "vitest/config";

// Browser tests of the built entry page; they need `npm run build:desktop` first.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.test.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
