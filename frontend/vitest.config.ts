import { defineConfig } from "vitest/config";

// Tables of local calendar times change the zone with process.env.TZ while
// they run; a worker thread can't, so those files run in processes of their own.
const ZONED = ["test/unit/calls.test.ts", "test/unit/call-hours.test.ts"];

export default defineConfig({
  test: {
    environment: "node",
    setupFiles: ["test/unit/setup.ts"],
    pool: "threads",
    maxWorkers: 2,
    projects: [
      { extends: true, test: { name: "unit", include: ["test/unit/**/*.test.ts", "test/unit/**/*.test.tsx"], exclude: ZONED } },
      { extends: true, test: { name: "zoned", include: ZONED, pool: "forks" } },
    ],
  },
});
