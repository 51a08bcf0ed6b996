import { describe, expect, test } from "vitest";
import { pbkdf2Sync } from "node:crypto";
import { backupSet, findBackupCode, hashBackupCode, newBackupCodes, normaliseBackupCode } from "../../src/accounts/backup-codes.ts";
import { base32Decode, base32Encode, constantTimeEqual, utf8 } from "../../src/accounts/crypto.ts";
import { hashPassword, verifyPassword } from "../../src/accounts/password.ts";
import { codeAt, matchingStep, setupUri } from "../../src/accounts/totp.ts";

describe("password records", () => {
  test("the current form is PBKDF2-SHA-256 over the salt's bytes and verifies", async () => {
    const record = await hashPassword("correct horse", 1000);
    expect(record).toMatchObject({ v: 2, alg: "PBKDF2-SHA-256", iter: 1000 });
    expect(record.salt).toMatch(/^[0-9a-f]{32}$/);
    expect(record.hash).toBe(pbkdf2Sync("correct horse", Buffer.from(record.salt, "hex"), 1000, 32, "sha256").toString("hex"));
    expect(await verifyPassword("correct horse", record)).toBe(true);
    expect(await verifyPassword("correct horsE", record)).toBe(false);
  });

  test("the default strength is 600,000 iterations", async () => {
    expect((await hashPassword("x".repeat(8))).iter).toBe(600_000);
  });

  test("the older form: SHA-1, the salt's text as salt, 4,000 iterations, 20 bytes", async () => {
    const salt = "a1b2c3d4e5f6";
    const legacy = { salt, hash: pbkdf2Sync("hunter22", salt, 4000, 20, "sha1").toString("hex") };
    expect(await verifyPassword("hunter22", legacy)).toBe(true);
    expect(await verifyPassword("hunter23", legacy)).toBe(false);
  });

  const good = { v: 2, alg: "PBKDF2-SHA-256", iter: 10, salt: "00ff", hash: pbkdf2Sync("secret", Buffer.from("00ff", "hex"), 10, 32, "sha256").toString("hex") };
  test.each<[string, unknown]>([
    ["iterations zero", { ...good, iter: 0 }],
    ["iterations above ten million", { ...good, iter: 10_000_001 }],
    ["fractional iterations", { ...good, iter: 10.5 }],
    ["iterations as text", { ...good, iter: "10" }],
    ["a salt that is not hex", { ...good, salt: "zz" }],
    ["an empty salt", { ...good, salt: "" }],
    ["another version", { ...good, v: 3 }],
    ["no hash", { v: 2, iter: 10, salt: "00ff" }],
    ["not an object", "secret"],
    ["null", null],
  ])("%s is refused", async (_name, record) => {
    expect(await verifyPassword("secret", good)).toBe(true);
    expect(await verifyPassword("secret", record)).toBe(false);
  });

  test.each([
    ["abc", "abc", true],
    ["abc", "abd", false],
    ["abc", "abcd", false],
    ["", "", true],
  ])("constant-time compare of %j and %j is %s", (a, b, same) => {
    expect(constantTimeEqual(a, b)).toBe(same);
  });
});

describe("authenticator codes", () => {
  // RFC 6238, appendix B, SHA-1 rows (8 digits; the app uses the same truncation with 6).
  const key = utf8("12345678901234567890");
  test.each([
    [59, "94287082"],
    [1111111109, "07081804"],
    [1111111111, "14050471"],
    [1234567890, "89005924"],
    [2000000000, "69279037"],
    [20000000000, "65353130"],
  ])("at %i s the code is %s", async (seconds, code) => {
    expect(await codeAt(key, Math.floor(seconds / 30), 8)).toBe(code);
    expect(await codeAt(key, Math.floor(seconds / 30))).toBe(code.slice(2));
  });

  test("a code matches one step either side of now, and no further", async () => {
    const text = base32Encode(key);
    const now = 1111111111_000;
    const step = Math.floor(now / 30_000);
    for (const delta of [-1, 0, 1]) expect(await matchingStep(text, await codeAt(key, step + delta), now)).toBe(step + delta);
    for (const delta of [-2, 2]) expect(await matchingStep(text, await codeAt(key, step + delta), now)).toBeNull();
  });

  test("base32 round trip, and a bad key is refused with the key message", () => {
    const bytes = Uint8Array.from([0, 1, 2, 250, 251, 252, 253, 254, 255, 7]);
    expect(base32Decode(base32Encode(bytes))).toEqual(bytes);
    expect(base32Encode(utf8("foobar"))).toBe("MZXW6YTBOI");
    expect(base32Decode("mzxw 6ytb oi==")).toEqual(utf8("foobar"));
    expect(() => base32Decode("MZXW1")).toThrow("Invalid key — use letters A–Z and digits 2–7.");
  });

  test("the setup address keeps the colon and encodes the rest of the label", () => {
    expect(setupUri("ann+sales@example.com", "JBSWY3DPEHPK3PXP")).toBe(
      "otpauth://totp/Brindlemoor:ann%2Bsales%40example.com?secret=JBSWY3DPEHPK3PXP&issuer=Brindlemoor",
    );
  });
});

describe("backup codes", () => {
  test("ten different codes of two groups of four from the alphabet", () => {
    const codes = newBackupCodes();
    expect(codes).toHaveLength(10);
    expect(new Set(codes).size).toBe(10);
    for (const c of codes) expect(c).toMatch(/^[abcdefghjkmnpqrstuvwxyz23456789]{4}-[abcdefghjkmnpqrstuvwxyz23456789]{4}$/);
  });

  test.each([
    ["ABCD-EFGH", "abcd-efgh"],
    ["abcdefgh", "abcd-efgh"],
    [" ab cd_ef.gh ", "abcd-efgh"],
    ["abc-def", "abcdef"],
    ["abcd-efgh-j", "abcdefghj"],
  ])("%j normalises to %j", (input, out) => {
    expect(normaliseBackupCode(input)).toBe(out);
  });

  test("the hash is PBKDF2-SHA-1 of the code with the salt's hex text, 10,000 iterations", async () => {
    const salt = "00112233445566778899aabbccddeeff";
    expect(await hashBackupCode("abcd-efgh", salt)).toBe(pbkdf2Sync("abcd-efgh", salt, 10_000, 20, "sha1").toString("hex"));
  });

  test("a code is found in upper case or without the dash, and not once used", async () => {
    const set = await backupSet(["abcd-efgh", "jkmn-pqrs"]);
    expect(await findBackupCode("JKMNPQRS", set.backupSalt, set.backupCodes)).toBe(1);
    const used = set.backupCodes.map((c, i) => ({ ...c, used: i === 1 }));
    expect(await findBackupCode("jkmn-pqrs", set.backupSalt, used)).toBe(-1);
    expect(await findBackupCode("abcd-efgx", set.backupSalt, used)).toBe(-1);
  });
});
