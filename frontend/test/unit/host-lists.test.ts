import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { BOUND_METHOD_NAMES, type BoundMethodName } from "../../src/bridge/contract.ts";

// The host's side as `bmctl methods` and `bmctl errors` print it, checked in
// and refreshed by frontend/tools/host-lists.sh; a host test fails when they
// fall behind the host.
const read = (name: string): string[] => JSON.parse(readFileSync(join(import.meta.dirname, name), "utf8")) as string[];
const hostMethods = read("host-methods.json");
const hostCodes = new Set(read("host-errors.json"));

// tsc stops here when a method of BoundMethods is missing from the list.
type Unlisted = Exclude<BoundMethodName, (typeof BOUND_METHOD_NAMES)[number]>;
const everyMethodListed: [Unlisted] extends [never] ? true : Unlisted = true;

/** Declared for the AI engine, which the host does not build yet. */
const NOT_IN_HOST_YET: ReadonlySet<string> = new Set([
  "AiStatus", "AiSignIn", "AiCancelSignIn", "AiUseKey", "AiDisconnect", "AiModels", "AiSetModel", "AiGenerate",
  "AiSetProvider", "AiCodexRefresh", "AiSetEffort", "AiCodexModels", "AiSetCodexModel", "AiCancel",
]);

describe("the bound methods", () => {
  test("the contract names exactly the host's methods, besides those the host does not build yet", () => {
    expect(everyMethodListed).toBe(true);
    const expected = BOUND_METHOD_NAMES.filter((name) => !NOT_IN_HOST_YET.has(name)).sort();
    expect(hostMethods).toEqual(expected);
  });

  test("a method the host has built is no longer awaited", () => {
    expect(hostMethods.filter((name) => NOT_IN_HOST_YET.has(name))).toEqual([]);
  });
});

/** The words a source file tells apart: switch cases, comparisons with `code` and Set literals. */
function matchedWords(source: string): string[] {
  const words = new Set<string>();
  for (const m of source.matchAll(/case\s+"([a-z_]+)"\s*:/g)) words.add(m[1]!);
  for (const m of source.matchAll(/\bcode\s*[!=]==\s*"([a-z_]+)"/g)) words.add(m[1]!);
  for (const set of source.matchAll(/new Set\(\[([^\]]*)\]\)/g)) {
    for (const m of set[1]!.matchAll(/"([a-z_]+)"/g)) words.add(m[1]!);
  }
  return [...words];
}

// Where the interface reads a host rejection's code, and the words there
// that are its own: browser storage quota, its own close-handshake timer and
// removal failure.
const MATCHERS: { file: string; own: string[] }[] = [
  { file: "src/store/errors.ts", own: ["quota"] },
  { file: "src/ui/errors.ts", own: ["quota", "timeout", "storage"] },
  { file: "src/export/open-page.ts", own: [] },
  { file: "src/export/document-actions.tsx", own: [] },
];

describe("the rejection codes", () => {
  test.each(MATCHERS)("$file matches only codes the host rejects with", ({ file, own }) => {
    const words = matchedWords(readFileSync(join(import.meta.dirname, "../..", file), "utf8"));
    expect(words).not.toEqual([]);
    expect(words.filter((word) => !hostCodes.has(word) && !own.includes(word))).toEqual([]);
  });
});
