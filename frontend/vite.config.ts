import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import { themeScriptAndPolicy } from "./tools/csp-plugin.ts";

export default defineConfig({
  // The host serves the files from its own scheme, so every reference stays relative.
  base: "./",
  plugins: [themeScriptAndPolicy(fileURLToPath(new URL("./src/theme-bootstrap.js", import.meta.url)))],
  build: {
    target: "es2022",
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
  },
});
