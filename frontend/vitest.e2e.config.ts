import { defineConfig } from "vitest/config";

// Browser tests against the built files; one file at a time keeps the 2-core machine usable.
export default defineConfig({
  test: {
    environment: "node",
    include: ["test/e2e/**/*.e2e.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
