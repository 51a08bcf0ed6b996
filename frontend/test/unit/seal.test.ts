import { describe, expect, test } from "vitest";
import type { InjectedHost } from "../../src/bridge/contract.ts";
import { FakeClock } from "../../src/lib/fake-clock.ts";
import { openKey, sealKey, UNREADABLE_KEY_MESSAGE } from "../../src/store/seal.ts";
import { FakeHost } from "./fake-host.ts";

describe("authenticator key sealing", () => {
  test("a key that round-trips is stored sealed and opens again", async () => {
    const host = new FakeHost().api();
    const stored = await sealKey(host, "JBSWY3DPEHPK3PXP");
    expect(stored).toMatch(/^dpapi:/);
    expect(await openKey(host, stored)).toBe("JBSWY3DPEHPK3PXP");
  });

  test.each<[string, (h: InjectedHost) => void]>([
    ["no sealing methods", (h) => delete h.SealSecret],
    ["sealing fails", (h) => (h.SealSecret = () => Promise.reject("io: the system couldn't encrypt or decrypt the secret"))],
    ["the round trip differs", (h) => (h.OpenSecret = async () => "other")],
  ])("%s: the key is stored unsealed", async (_n, spoil) => {
    const host = new FakeHost().api();
    spoil(host);
    expect(await sealKey(host, "KEY")).toBe("KEY");
  });

  test("a host that never answers leaves the key unsealed after 10 s", async () => {
    const clock = new FakeClock();
    const host = new FakeHost().api();
    host.SealSecret = () => new Promise(() => {});
    const result = sealKey(host, "KEY", clock);
    await clock.advance(10_000);
    expect(await result).toBe("KEY");
  });

  test.each<[string, InjectedHost | null, string]>([
    ["not a sealed key", new FakeHost().api(), "dpapi:bm90LWEta2V5"],
    ["no host", null, "dpapi:abc"],
  ])("opening %s fails with the authenticator-key message", async (_n, host, stored) => {
    await expect(openKey(host, stored)).rejects.toThrow(UNREADABLE_KEY_MESSAGE);
  });

  test("an unsealed value is used as it is", async () => {
    expect(await openKey(null, "PLAIN")).toBe("PLAIN");
  });
});
