import { IDBFactory } from "fake-indexeddb";
import { afterEach, describe, expect, test } from "vitest";
import { lang, setPreferredLanguages } from "../../src/i18n/i18n.ts";
import { setClock } from "../../src/lib/clock.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { money } from "../../src/lib/money.ts";
import { agencyName, currencyOf, MAX_AGENCY_NAME, MAX_LOGO_TEXT, mergeBranding, readBranding, type Branding, type BrandingChange } from "../../src/store/branding.ts";
import type { Definition } from "../../src/store/local-keys.ts";
import { RECORD_ID } from "../../src/store/storage-record.ts";
import { WorkspaceStore } from "../../src/store/workspace.ts";
import { FakeHost } from "./fake-host.ts";
import { MemoryStorage } from "./memory-storage.ts";

const BRANDED: Branding = { agencyName: "Harbour Web", logoText: "HW", accent: "#0f766e", currency: "EUR" };

describe("a branding change", () => {
  test.each<[string, Branding, BrandingChange, Branding]>([
    ["sets the fields it names and keeps the others", BRANDED, { agencyName: "Quay Studio" }, { ...BRANDED, agencyName: "Quay Studio" }],
    ["takes every field at once on an empty branding", {}, { agencyName: "Quay", logoText: "Q", accent: "#ff9500", currency: "CAD" }, { agencyName: "Quay", logoText: "Q", accent: "#ff9500", currency: "CAD" }],
    ["keeps the accent on a named colour", BRANDED, { accent: "red" }, BRANDED],
    ["keeps the accent on a short hex colour", BRANDED, { accent: "#fff" }, BRANDED],
    ["keeps the accent on style text smuggled after a colour", BRANDED, { accent: "#007aff;background:url(x)" }, BRANDED],
    ["keeps the accent on a colour function", BRANDED, { accent: "rgb(0,0,0)" }, BRANDED],
    ["keeps the accent on a non-text value", BRANDED, { accent: 0x007aff }, BRANDED],
    ["writes an accent in lower case", BRANDED, { accent: " #B45309 " }, { ...BRANDED, accent: "#b45309" }],
    ["keeps the currency on an unknown code", BRANDED, { currency: "ZZZ" }, BRANDED],
    ["keeps the currency on a code of the wrong length", BRANDED, { currency: "EURO" }, BRANDED],
    ["keeps the currency on an empty code", BRANDED, { currency: "" }, BRANDED],
    ["writes a currency code in upper case", BRANDED, { currency: " gbp" }, { ...BRANDED, currency: "GBP" }],
    ["clears the agency name when emptied, so the workspace name shows", BRANDED, { agencyName: "   " }, { logoText: "HW", accent: "#0f766e", currency: "EUR" }],
    ["keeps a text on a non-text value", BRANDED, { logoText: null }, BRANDED],
    ["flattens control characters and runs of space in texts", {}, { agencyName: " Harbour\n\tWeb\u2028Co ", logoText: "H\u0000W" }, { agencyName: "Harbour Web Co", logoText: "H W" }],
  ])("%s", (_name, before, change, after) => {
    expect(mergeBranding(before, change)).toEqual(after);
  });

  test.each<[string, "agencyName" | "logoText", number]>([
    ["agency name", "agencyName", MAX_AGENCY_NAME],
    ["logo text", "logoText", MAX_LOGO_TEXT],
  ])("the %s is cut to its limit, never inside a character", (_name, key, max) => {
    expect(mergeBranding({}, { [key]: "a".repeat(max + 10) })[key]).toBe("a".repeat(max));
    const emoji = "😀".repeat(max + 1);
    expect(mergeBranding({}, { [key]: emoji })[key]).toBe("😀".repeat(max));
  });

  test("stored branding edited by hand is read under the same rules", () => {
    expect(readBranding({ agencyName: 42, accent: "javascript:alert(1)", currency: "usd", logoText: "BM", extra: "x" })).toEqual({ currency: "USD", logoText: "BM" });
    expect(readBranding("Harbour")).toEqual({});
    expect(readBranding(null)).toEqual({});
  });

  test.each<[string, Definition | undefined, string, string]>([
    ["the branding's agency name", { def: { id: "ws_a", name: "Main", branding: { agencyName: "Harbour Web", currency: "GBP" } } }, "Harbour Web", "GBP"],
    ["the workspace name without an agency name", { def: { id: "ws_a", name: "Main", branding: { agencyName: "  " } } }, "Main", "USD"],
    ["the workspace name without branding", { def: { id: "ws_a", name: "Main" } }, "Main", "USD"],
    ["the workspace name when the stored currency is bad", { def: { id: "ws_a", name: "Main", branding: { currency: "$$$" } } }, "Main", "USD"],
    ["nothing without a definition", undefined, "", "USD"],
  ])("the agency and currency shown: %s", (_name, definition, name, currency) => {
    expect(agencyName(definition)).toBe(name);
    expect(currencyOf(definition)).toBe(currency);
  });
});

describe("money", () => {
  afterEach(() => {
    lang.value = "en";
    setPreferredLanguages([]);
  });

  test.each<["en" | "fr", number, string | undefined, string]>([
    ["en", 1234.6, undefined, "$1,235"],
    ["en", 1200, "EUR", "€1,200"],
    ["en", 0, "USD", "$0"],
    ["en", -450.4, "USD", "-$450"],
    ["en", 99.99, "JPY", "¥100"],
    ["fr", 1234.6, "EUR", "1\u202f235\u00a0€"],
    ["fr", 1200, "USD", "1\u202f200\u00a0$US"],
    ["fr", 1200, "cad", "1\u202f200\u00a0$CA"],
    ["en", 1200, "ZZZ", "$1,200"],
    ["en", 1200, "dollars", "$1,200"],
    ["en", 1200, "", "$1,200"],
    ["fr", 1200, "12", "1\u202f200\u00a0$US"],
    ["en", Number.NaN, "USD", "$0"],
  ])("%s: %s in %s reads %s", (language, amount, currency, expected) => {
    lang.value = language;
    expect(money(amount, currency)).toBe(expected);
  });

  test("follows the user's regional form of the language", () => {
    setPreferredLanguages(["en-GB"]);
    expect(money(1200, "GBP")).toBe("£1,200");
    setPreferredLanguages(["fr-CA"]);
    lang.value = "fr";
    expect(money(1200, "CAD")).toBe("1\u00a0200\u00a0$");
  });
});

describe("keeping a workspace's branding", () => {
  const ID = "ws_main_abcde";

  async function open() {
    const clock = new FakeClock();
    setClock(clock);
    const host = new FakeHost();
    const local = new MemoryStorage();
    local.setItem("brindlemoor:workspaces", JSON.stringify([{ def: { id: ID, name: "Main" } }, { def: { id: "ws_other", name: "Other" } }]));
    local.setItem("brindlemoor:workspace", ID);
    const store = new WorkspaceStore({ host: host.api(), clock, local, indexedDB: new IDBFactory(), embed: false, lang: () => "en", log: () => {} });
    const opening = store.open();
    await clock.advance(10);
    await opening;
    return { store, host, local };
  }

  const storedDefs = (local: MemoryStorage) => JSON.parse(local.getItem("brindlemoor:workspaces")!) as Definition[];
  const recordDefs = (host: FakeHost) => (JSON.parse(host.docs.get(RECORD_ID)!) as { custom: Definition[] }).custom;

  test("changes merge into the definition and are kept in local storage and the storage record", async () => {
    const { store, host, local } = await open();
    await store.setBranding(ID, { agencyName: "Harbour Web", accent: "#5856d6" });
    const after = await store.setBranding(ID, { currency: "eur", accent: "url(evil)" });
    expect(after).toEqual({ agencyName: "Harbour Web", accent: "#5856d6", currency: "EUR" });
    for (const defs of [store.definitions.value, storedDefs(local), recordDefs(host)]) {
      expect(defs.find((d) => d.def.id === ID)?.def.branding).toEqual(after);
      expect(defs.find((d) => d.def.id === "ws_other")?.def.branding).toBeUndefined();
    }
  });

  test("an unknown workspace changes nothing", async () => {
    const { store, local } = await open();
    const before = local.getItem("brindlemoor:workspaces");
    expect(await store.setBranding("ws_gone", { agencyName: "Harbour Web" })).toEqual({});
    expect(local.getItem("brindlemoor:workspaces")).toBe(before);
  });
});
