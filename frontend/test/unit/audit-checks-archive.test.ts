import { describe, expect, test } from "vitest";
import type { GatewayRequest, GatewayResponse } from "../../src/bridge/contract.ts";
import { archiveHistory, historyReading, readListing, readTimestamp } from "../../src/audit/checks/archive.ts";

const NOW = Date.UTC(2026, 5, 15);
const listing = (...stamps: string[]) => JSON.stringify([["timestamp", "digest"], ...stamps.map((s, i) => [s, `D${i}`])]);

describe("timestamps", () => {
  test.each([
    ["20150612083000", Date.UTC(2015, 5, 12, 8, 30, 0)],
    ["2015", Date.UTC(2015, 0, 1)],
    ["201506", Date.UTC(2015, 5, 1)],
    ["20150612", Date.UTC(2015, 5, 12)],
    ["201", null],
    ["201506120830001", null],
    ["20151301", null],
    ["20150231", null],
    ["2015x612", null],
  ])("%s", (text, ms) => {
    expect(readTimestamp(text)).toBe(ms);
  });
});

describe("listings", () => {
  test.each([
    ["empty body: an empty listing", "", { first: null, lastChange: null, lastSaved: null, capped: false, changes: 0, years: [] }],
    ["only the header row", listing(), { first: null, changes: 0, capped: false }],
    ["three rows out of order, 4- and 14-digit stamps", listing("20210301000000", "2019", "20200101120000"), {
      first: Date.UTC(2019, 0, 1), lastChange: Date.UTC(2021, 2, 1), changes: 3, capped: false,
      years: [2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026].map((year) => ({ year, count: year <= 2021 ? 1 : 0 })),
    }],
    ["a row without a readable stamp is left out", listing("2020", "garbage"), { changes: 1 }],
  ])("%s", (_name, body, expected) => {
    expect(historyReading(readListing(body), null, NOW)).toMatchObject(expected);
  });

  test.each([[4999, false], [5000, true]])("%s rows: capped %s", (rows, capped) => {
    const stamps = Array.from({ length: rows }, (_, i) => String(20000101000000 + i));
    expect(historyReading(readListing(listing(...stamps)), null, NOW).capped).toBe(capped);
  });

  test("the year counts run to the last version's year when it is later than now", () => {
    const years = historyReading(readListing(listing("2025", "2027")), null, NOW).years.map((y) => y.year);
    expect(years).toEqual([2025, 2026, 2027]);
  });

  test.each([
    ["the availability answer when it is newer", Date.UTC(2024, 0, 1), Date.UTC(2024, 0, 1)],
    ["the newest version when it is later", Date.UTC(2020, 0, 1), Date.UTC(2021, 0, 1)],
    ["the newest version without an answer", null, Date.UTC(2021, 0, 1)],
  ])("last saved: %s", (_name, closest, lastSaved) => {
    expect(historyReading(readListing(listing("2019", "2021")), closest, NOW).lastSaved).toBe(lastSaved);
  });

  test.each(["{", '{"a":1}', '[["digest"],["x"]]'])("unreadable body %j is unavailable", (body) => {
    expect(() => readListing(body)).toThrow(expect.objectContaining({ reason: "unavailable" }));
  });
});

describe("asking the archive", () => {
  const signal = new AbortController().signal;
  const res = (status: number, body = "", extra: Partial<GatewayResponse> = {}): GatewayResponse => ({ status, body, retryAfter: 0, host: "a.test", ...extra });
  const available = JSON.stringify({ archived_snapshots: { closest: { available: true, status: "200", timestamp: "20240102030405" } } });

  function fake(wayback: GatewayResponse, avail: GatewayResponse = res(200, available)) {
    const seen: GatewayRequest[] = [];
    const fetch = async (r: GatewayRequest) => (seen.push(r), r.service === "wayback" ? wayback : avail);
    return { fetch, seen };
  }

  test("both questions at once, with the listing's parameters", async () => {
    const { fetch, seen } = fake(res(200, listing("2019", "2021")));
    const r = await archiveHistory("sound.test", fetch, signal, () => NOW);
    expect(r.lastSaved).toBe(Date.UTC(2024, 0, 2, 3, 4, 5));
    expect(seen.map((s) => s.service).sort()).toEqual(["wayback", "wayback-available"]);
    expect(seen.find((s) => s.service === "wayback")!.params).toEqual({
      url: "sound.test", output: "json", fl: "timestamp,digest", collapse: "digest", filter: "statuscode:200", limit: "5000",
    });
  });

  test.each([
    ["429 is busy", res(429), "busy"],
    ["503 is busy", res(503), "busy"],
    ["500 is unavailable", res(500), "unavailable"],
    ["a timeout stays", res(0, "", { error: "timeout" }), "timeout"],
    ["too large is unavailable", res(0, "", { error: "too_large" }), "unavailable"],
    ["a garbled body", res(200, "<html>"), "unavailable"],
  ])("%s", async (_name, wayback, reason) => {
    await expect(archiveHistory("sound.test", fake(wayback).fetch, signal, () => NOW)).rejects.toMatchObject({ reason });
  });

  test("a failed availability answer only loses the last snapshot", async () => {
    const r = await archiveHistory("sound.test", fake(res(200, listing("2019")), res(503)).fetch, signal, () => NOW);
    expect(r.lastSaved).toBe(Date.UTC(2019, 0, 1));
  });
});
