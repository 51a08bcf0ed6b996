import { describe, expect, test } from "vitest";
import { actionsFor, count, filterScans, progressOf, scanState, statusCounts, websitesChecked } from "../../src/pages/scans/model.ts";
import { agoParts, businessesFoundBetween, dayKey, dayStart, numbersOfLastDays, numbersOn } from "../../src/pages/dashboard/stats.ts";

const scan = (id: string, over: Record<string, unknown>) => ({ id, source: "osm", ...over });

describe("scans list", () => {
  test.each<[string, Record<string, unknown>, { retry: boolean; rescan: boolean; stop: boolean }]>([
    ["running: stop only", { status: "running" }, { retry: false, rescan: false, stop: true }],
    ["a leftover queued scan reads as running", { status: "queued" }, { retry: false, rescan: false, stop: true }],
    ["completed: scan again", { status: "completed" }, { retry: false, rescan: true, stop: false }],
    ["failed: retry or scan again", { status: "failed" }, { retry: true, rescan: true, stop: false }],
    ["a scan of other data (sample) offers nothing", { status: "failed", source: "demo" }, { retry: false, rescan: false, stop: false }],
  ])("%s", (_name, over, expected) => {
    expect(actionsFor(scan("s", over))).toEqual(expected);
  });

  test("status filter and counts; unknown statuses count as running", () => {
    const scans = [scan("a", { status: "completed" }), scan("b", { status: "failed" }), scan("c", { status: "running" }), scan("d", { status: 7 })];
    expect(filterScans(scans, "running").map((s) => s.id)).toEqual(["c", "d"]);
    expect(filterScans(scans, "all").map((s) => s.id)).toEqual(["a", "b", "c", "d"]);
    expect(statusCounts(scans)).toEqual({ all: 4, running: 2, completed: 1, failed: 1 });
    expect(scanState(scans[3]!)).toBe("running");
  });

  test.each<[unknown, number]>([[12, 12], [-3, 0], [Number.NaN, 0], ["9", 0], [2.7, 2]])("count %s reads as %s", (value, expected) => {
    expect(count(scan("s", { found: value }), "found")).toBe(expected);
  });

  test.each<[string, Record<string, unknown>, number]>([
    ["a finished scan counts the websites checked, not its businesses", { analyzed: 48, osm: { toCheck: 28, checked: 28 } }, 28],
    ["no run details", { analyzed: 5 }, 0],
    ["a run that is not an object", { osm: [3] }, 0],
    ["an odd count", { osm: { checked: "7" } }, 0],
  ])("websites checked: %s", (_name, over, expected) => {
    expect(websitesChecked(scan("s", over))).toBe(expected);
  });

  test.each<[unknown, number]>([[0.45, 0.45], [1.5, 1], [-1, 0], [null, 0]])("progress %s shows as %s", (value, expected) => {
    expect(progressOf(scan("s", { progress: value }))).toBe(expected);
  });
});

describe("the day's numbers", () => {
  const noon = new Date(2026, 2, 10, 12, 0).getTime();
  const stats = [
    { date: "2026-03-03", scans: 9, discovered: 90, highOpp: 9, reports: 9 },
    { date: "2026-03-04", scans: 1, discovered: 10, highOpp: 2, reports: 0 },
    { date: "2026-03-10", scans: 2, discovered: 40, highOpp: 5, reports: 1 },
    { date: "2026-03-10", scans: 1, discovered: "lots", highOpp: -4 },
    null,
    "junk",
  ];

  test("today adds up entries of the day and ignores bad values", () => {
    expect(dayKey(noon)).toBe("2026-03-10");
    expect(numbersOn(stats, "2026-03-10")).toEqual({ scans: 3, discovered: 40, highOpp: 5, reports: 1 });
    expect(numbersOn(stats, "2026-03-11")).toEqual({ scans: 0, discovered: 0, highOpp: 0, reports: 0 });
  });

  test("the last 7 days include today and the six days before, no more", () => {
    expect(numbersOfLastDays(stats, noon, 7)).toEqual({ scans: 4, discovered: 50, highOpp: 7, reports: 1 });
  });

  test.each<[string, number, string, number]>([
    ["seconds ago", 20_000, "now", 0],
    ["minutes ago", 5 * 60_000, "min", 5],
    ["hours ago, same day", 3 * 3_600_000, "h", 3],
    ["yesterday", 20 * 3_600_000, "yesterday", 0],
    ["older", 5 * 86_400_000, "date", 0],
  ])("%s", (_name, before, unit, n) => {
    expect(agoParts(noon - before, noon)).toEqual({ unit, n });
  });
});

describe("businesses found by the scans of a period", () => {
  const noon = new Date(2026, 2, 10, 12, 0).getTime();
  const businesses = { a: {}, b: {}, c: {}, d: {} };
  const done = (at: number, ids: unknown[], status = "completed") => ({ status, completedAt: at, businessIds: ids });
  const scans = [
    done(noon, ["a", "b", "c"]),
    done(noon - 3_600_000, ["a", "b", "c"]),
    done(noon - 7_200_000, ["a", "b", "c", "gone"]),
    done(noon, ["d"], "failed"),
    done(dayStart(noon, 3) + 1000, ["d", 7]),
    done(dayStart(noon, 7) + 1000, ["d"]),
    { status: "completed", completedAt: "today", businessIds: ["d"] },
    null,
  ];

  test.each<[string, number, number, string[]]>([
    ["three scans of the same businesses today count each once", dayStart(noon), dayStart(noon, -1), ["a", "b", "c"]],
    ["the last seven days", dayStart(noon, 6), dayStart(noon, -1), ["a", "b", "c", "d"]],
    ["a day without finished scans", dayStart(noon, 1), dayStart(noon), []],
  ])("%s", (_name, from, to, ids) => {
    expect([...businessesFoundBetween(scans, businesses, from, to)].sort()).toEqual(ids);
  });
});
