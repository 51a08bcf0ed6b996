import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["test/unit/**/*.test.ts", "test/unit/**/*.test.tsx"],
    setupFiles: ["test/unit/setup.ts"],
    pool: "threads",
    maxWorkers: 2,
  },
});
