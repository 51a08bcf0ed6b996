// Runs a module's function under a chosen local time zone. Test files run in
// worker threads, where setting process.env.TZ changes nothing the clock
// functions see; a fresh Node process started with TZ set does. The module is
// bundled once per call so the child needs no TypeScript loader; arguments
// and results travel as JSON.

import { execFile } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { build } from "rolldown";

const run = promisify(execFile);

/** The results of `name` from `module` called with each list of arguments, in a process whose local zone is `zone`. */
export async function inZone(zone: string, module: string, name: string, calls: readonly unknown[][]): Promise<unknown[]> {
  const bundle = await build({ input: module, write: false, platform: "node", logLevel: "silent", output: { format: "esm" } });
  const dir = mkdtempSync(join(tmpdir(), "in-zone-"));
  try {
    writeFileSync(join(dir, "module.mjs"), bundle.output[0].code);
    writeFileSync(
      join(dir, "run.mjs"),
      `import * as m from "./module.mjs";\n` +
        `const calls = JSON.parse(process.argv[2]);\n` +
        `process.stdout.write(JSON.stringify(calls.map((args) => m[${JSON.stringify(name)}](...args))));\n`,
    );
    const { stdout } = await run(process.execPath, [join(dir, "run.mjs"), JSON.stringify(calls)], { env: { ...process.env, TZ: zone } });
    return JSON.parse(stdout) as unknown[];
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
