import { describe, expect, test } from "vitest";
import { freezeNew } from "../../src/store/document.ts";
import { Serialiser } from "../../src/store/serialise.ts";
import { validDoc, withBusinesses } from "./doc-fixtures.ts";

/** A small seeded generator, so a failure can be replayed. */
function rng(seed: number) {
  return () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed / 2 ** 32;
  };
}

function randomValue(next: () => number, depth: number): unknown {
  const pick = Math.floor(next() * (depth > 3 ? 7 : 10));
  const texts = ["", "plain", "é café", "☕🚀", 'quote " back \\ slash', "line\nbreak\u2028", "\u0000ctl", "\ud800lone"];
  switch (pick) {
    case 0: return null;
    case 1: return next() < 0.5;
    case 2: return [0, -0, 1.5, -1e21, 1e-7, NaN, Infinity, 2 ** 53][Math.floor(next() * 8)];
    case 3: return texts[Math.floor(next() * texts.length)];
    case 4: return undefined;
    case 5: return Math.floor(next() * 1e6);
    case 6: return texts[Math.floor(next() * texts.length)] + String(next());
    case 7: return Array.from({ length: Math.floor(next() * 5) }, () => randomValue(next, depth + 1));
    default: {
      const wide = depth < 2 && next() < 0.3;
      const obj: Record<string, unknown> = {};
      const n = wide ? 65 + Math.floor(next() * 40) : Math.floor(next() * 6);
      for (let i = 0; i < n; i++) obj[next() < 0.2 ? String(i) : `k${i}_${Math.floor(next() * 100)}`] = randomValue(next, depth + 1);
      return obj;
    }
  }
}

describe("serialiser", () => {
  test("equals JSON.stringify on random documents", () => {
    for (let seed = 1; seed <= 200; seed++) {
      const next = rng(seed);
      const doc: Record<string, unknown> = {};
      const keys = 1 + Math.floor(next() * 12);
      for (let i = 0; i < keys; i++) doc[`top${i}`] = randomValue(next, 0);
      const s = new Serialiser();
      expect(s.serialise(doc), `seed ${seed}`).toBe(JSON.stringify(doc));
      // Twice, so the cached path is compared too.
      expect(s.serialise(doc), `seed ${seed} cached`).toBe(JSON.stringify(doc));
    }
  });

  test("stays equal after immutable edits of a wide table", () => {
    const s = new Serialiser();
    let doc = freezeNew(withBusinesses(validDoc(), 300));
    expect(s.serialise(doc)).toBe(JSON.stringify(doc));
    const edits: Array<(d: typeof doc) => typeof doc> = [
      (d) => ({ ...d, businesses: { ...d.businesses, b_7: { ...d.businesses.b_7!, name: "Renamed" } } }),
      (d) => {
        const { b_9: _gone, ...rest } = d.businesses;
        return { ...d, businesses: rest, businessOrder: d.businessOrder.filter((id) => id !== "b_9") };
      },
      (d) => ({ ...d, businesses: { ...d.businesses, zz: { id: "zz", name: "New" } }, businessOrder: [...d.businessOrder, "zz"] }),
      (d) => ({ ...d, workspace: { ...d.workspace, name: "Other" } }),
      (d) => ({ ...d, scans: [{ id: "sc_1", name: "First" }, ...d.scans] }),
    ];
    for (const edit of edits) {
      doc = freezeNew(edit(doc));
      expect(s.serialise(doc)).toBe(JSON.stringify(doc));
    }
  });

  test("a frozen document refuses in-place changes, so the cache can never serve a stale member", () => {
    const doc = freezeNew(withBusinesses(validDoc(), 70));
    expect(() => {
      (doc.businesses.b_1 as { name: string }).name = "changed in place";
    }).toThrow(TypeError);
    expect(() => doc.scans.push({ id: "x" })).toThrow(TypeError);
  });
});
