import { test } from "vitest";
import { freezeNew } from "../src/store/document.ts";
import { Serialiser } from "../src/store/serialise.ts";
import { checkText } from "../src/store/check.ts";
import { serialiseWorkspace as workspace } from "./workloads.ts";

function time<T>(fn: () => T): [T, number] {
  const start = performance.now();
  const value = fn();
  return [value, performance.now() - start];
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

test("serialising a 20 MB workspace", () => {
  const doc = workspace();
  const cold: number[] = [];
  const edited: number[] = [];
  const flattened: number[] = [];
  let size = 0;
  for (let run = 0; run < 5; run++) {
    const s = new Serialiser();
    const [text, ms] = time(() => s.serialise(doc));
    size = text.length;
    cold.push(ms);
    const id = doc.businessOrder[run * 7]!;
    const next = freezeNew({ ...doc, businesses: { ...doc.businesses, [id]: { ...doc.businesses[id]!, score: 100 - run } } });
    const [again, editMs] = time(() => s.serialise(next));
    edited.push(editMs);
    // The write copies the linked text into one piece; that cost belongs to the save too.
    const [, flattenMs] = time(() => again.charCodeAt(again.length >> 1));
    flattened.push(editMs + flattenMs);
    if (again !== JSON.stringify(next)) throw new Error("serialiser output differs from JSON.stringify");
  }
  const [, stringifyMs] = time(() => JSON.stringify(doc));
  const [, checkMs] = time(() => checkText(JSON.stringify(doc)));
  console.log(
    [
      `workspace: ${(size / 1e6).toFixed(1)} MB, 5,000 businesses`,
      `serialise cold: ${median(cold).toFixed(0)} ms (median of 5; target ≤ 300)`,
      `serialise after one edit: ${median(edited).toFixed(1)} ms (median of 5; target ≤ 60)`,
      `  … plus the one copy into a flat string the writer makes: ${median(flattened).toFixed(1)} ms`,
      `plain JSON.stringify: ${stringifyMs.toFixed(0)} ms; parse and check: ${checkMs.toFixed(0)} ms`,
    ].join("\n"),
  );
}, 120_000);
