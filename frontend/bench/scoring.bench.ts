import { test } from "vitest";
import { auditFor, defaultScoring, rankBusinesses, summaryFor } from "../src/scoring/index.ts";
import { SCORING_NOW as NOW, scoringWorkspace as workspace } from "./workloads.ts";

/** Wall time and this process's CPU time of `work`, in ms. On a shared machine the CPU time shows what an idle one would take. */
function time(work: () => void): [number, number] {
  const cpu = process.cpuUsage();
  const start = performance.now();
  work();
  const wall = performance.now() - start;
  const used = process.cpuUsage(cpu);
  return [wall, (used.user + used.system) / 1000];
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

test("scoring 10,000 businesses", () => {
  const cold: number[] = [];
  const coldCpu: number[] = [];
  const edited: number[] = [];
  const ranked: number[] = [];
  for (let run = 0; run < 5; run++) {
    // Fresh objects each run, so nothing is remembered from the run before.
    const { businesses, diagnoses } = workspace(10_000);
    const doc = { diagnoses };
    const [wall, cpu] = time(() => {
      for (const b of businesses) summaryFor(b, defaultScoring, auditFor(doc, b), NOW);
    });
    cold.push(wall);
    coldCpu.push(cpu);

    const i = 137 + run;
    const list = businesses.slice();
    list[i] = Object.freeze({ ...list[i]!, phone: "" });
    edited.push(time(() => {
      for (const b of list) summaryFor(b, defaultScoring, auditFor(doc, b), NOW);
    })[0]);
    ranked.push(time(() => rankBusinesses(list, defaultScoring, (b) => auditFor(doc, b), NOW))[0]);
  }
  console.log(
    [
      "10,000 businesses (every web state, 1 in 10 audited)",
      `score summaries cold: ${median(cold).toFixed(0)} ms, of which CPU ${median(coldCpu).toFixed(0)} ms (median of 5; target ≤ 300)`,
      `after one edit: ${median(edited).toFixed(1)} ms (median of 5)`,
      `ranking best first, summaries remembered: ${median(ranked).toFixed(1)} ms (median of 5)`,
    ].join("\n"),
  );
}, 120_000);
