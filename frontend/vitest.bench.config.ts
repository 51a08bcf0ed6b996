import { defineConfig } from "vitest/config";

// The figures of bench/: run one at a time so they do not disturb each other.
export default defineConfig({
  test: {
    environment: "node",
    include: ["bench/**/*.bench.ts"],
    fileParallelism: false,
    testTimeout: 120_000,
  },
});
