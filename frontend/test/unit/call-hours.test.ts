import { beforeAll, describe, expect, test } from "vitest";
import { meetingTimes, openNow, sampleZone, zoneOfRegion, type OpenState } from "../../src/calls/hours.ts";

// Paris moves to summer time on Sunday 29 March 2026 at 02:00.
beforeAll(() => {
  process.env.TZ = "Europe/Paris";
});

/** A wall-clock time in Paris in the last week of March 2026 (winter time until the 29th). */
const paris = (day: number, hour: number, minute = 0) => Date.UTC(2026, 2, day, hour - (day >= 29 ? 2 : 1), minute);
const SAT = 28;
const SUN = 22;
const MON = 23;
const TUE = 24;
const WED = 25;

const GOOGLE_LINES = [
  "Monday: 9:00\u202fAM\u2009–\u20096:00\u202fPM",
  "Tuesday: 9:00\u202fAM\u2009–\u200912:00\u202fPM, 1:00\u2009–\u20095:00\u202fPM",
  "Wednesday: 9:00 AM – 6:00 PM",
  "Thursday: 9:00 AM – 6:00 PM",
  "Friday: 9:00 AM – 6:00 PM",
  "Saturday: Closed",
  "Sunday: Closed",
].join("; ");
const FRENCH_LINES = "lundi: 09:00–18:00; mardi: 09:00–12:30, 14:00–18:00; mercredi: 09:00–18:00; samedi: 10:00–13:00; dimanche: Fermé";

describe("open now", () => {
  test.each<[string, unknown, number, OpenState]>([
    ["weekdays, on a Saturday", "Mon–Fri 9 AM – 6 PM", paris(SAT, 12), "closed"],
    ["weekdays, a minute before closing", "Mon–Fri 9 AM – 6 PM", paris(TUE, 17, 59), "open"],
    ["weekdays, at closing", "Mon–Fri 9 AM – 6 PM", paris(TUE, 18), "closed"],
    ["weekdays, at opening", "Mon–Fri 9 AM – 6 PM", paris(TUE, 9), "open"],
    ["daily", "Daily 10 AM – 4 PM", paris(SUN, 11), "open"],
    ["open 24 hours, any case", "OPEN 24 HOURS", paris(SUN, 3), "open"],
    ["12 PM is noon", "Mon–Fri 12 PM – 11 PM", paris(TUE, 11, 59), "closed"],
    ["12 PM is noon, after it", "Mon–Fri 12 PM – 11 PM", paris(TUE, 12, 30), "open"],
    ["12 AM is midnight", "Sat 12 AM – 6 AM", paris(SAT, 1), "open"],
    ["the start takes the end's PM", "Tue 1 – 5 PM", paris(TUE, 14), "open"],
    ["the start takes the end's AM", "Tue 9:30 – 11:30 AM", paris(TUE, 10), "open"],
    ["overnight, before midnight", "Daily 6 PM – 2 AM", paris(TUE, 23), "open"],
    ["overnight, after midnight, counts only the day's own span", "Daily 6 PM – 2 AM", paris(TUE, 1), "closed"],
    ["a range runs forward through the week", "Fri–Mon 10 AM – 4 PM", paris(SUN, 12), "open"],
    ["outside a range that wraps", "Fri–Mon 10 AM – 4 PM", paris(WED, 12), "closed"],
    ["several segments", "Mon–Fri 9 AM – 6 PM · Sat 10 AM – 2 PM", paris(SAT, 11), "open"],
    ["stored lines, within the day's hours", GOOGLE_LINES, paris(MON, 10), "open"],
    ["stored lines, between two spans", GOOGLE_LINES, paris(TUE, 12, 30), "closed"],
    ["stored lines, in the second span", GOOGLE_LINES, paris(TUE, 14), "open"],
    ["stored lines, a closed day", GOOGLE_LINES, paris(SUN, 12), "closed"],
    ["stored lines open all day", "Monday: Open 24 hours; Tuesday: Closed", paris(TUE, 12), "open"],
    ["French lines, between two spans", FRENCH_LINES, paris(TUE, 13), "closed"],
    ["French lines, in the second span", FRENCH_LINES, paris(TUE, 15), "open"],
    ["French lines, a closed day", FRENCH_LINES, paris(SUN, 11), "closed"],
    ["French lines, a day not listed", FRENCH_LINES, paris(26, 11), "closed"],
    ["24-hour lines", "Monday: 09:00 – 18:00", paris(MON, 17, 59), "open"],
    ["nothing readable", "Call us for an appointment", paris(TUE, 10), "unknown"],
    ["a time out of range", "Mon–Fri 9 AM – 13 PM", paris(TUE, 10), "unknown"],
    ["no text", "", paris(TUE, 10), "unknown"],
    ["not text", null, paris(TUE, 10), "unknown"],
    ["readable only past the first 500 characters", `${"x".repeat(600)} · Mon–Fri 9 AM – 6 PM`, paris(TUE, 10), "unknown"],
  ])("%s", (_name, hours, at, expected) => {
    expect(openNow(hours, at)).toBe(expected);
  });

  test("a demonstration place reads the hours on its own clock", () => {
    const zone = sampleZone({ address: "12 King St W, Toronto, ON M5V 2T6" });
    expect(zone).toBe("America/Toronto");
    // 17:30 in Toronto is 22:30 in Paris.
    const at = Date.UTC(2026, 2, TUE, 21, 30);
    expect(openNow("Mon–Fri 9 AM – 6 PM", at, zone)).toBe("open");
    expect(openNow("Mon–Fri 9 AM – 6 PM", at)).toBe("closed");
  });

  test.each<[string, { source?: unknown; address?: unknown }, unknown, string | undefined]>([
    ["by the market's province", {}, "BC", "America/Vancouver"],
    ["by the market's state", {}, "TX", "America/Chicago"],
    ["by the address when the market has none", { address: "1 Ocean Dr, Miami, FL 33139" }, undefined, "America/New_York"],
    ["an unknown region", { address: "Lyon" }, "ARA", undefined],
    ["a real place keeps the computer's clock", { source: "google", address: "Toronto, ON" }, "ON", undefined],
  ])("zone of a place: %s", (_name, b, region, zone) => {
    expect(sampleZone(b, region)).toBe(zone);
  });

  test("province and state codes", () => {
    expect(["ON", "QC", "AB", "WA", "CA", "OR", "IL", "NY", "MA", "qc"].map(zoneOfRegion)).toEqual([
      "America/Toronto", "America/Toronto", "America/Edmonton", "America/Los_Angeles", "America/Los_Angeles", "America/Los_Angeles",
      "America/Chicago", "America/New_York", "America/New_York", "America/Toronto",
    ]);
  });
});

describe("meeting times", () => {
  test.each<[string, number, number[]]>([
    // Summer time starts on the Sunday: the offered hours stay 10:00 and 14:00 on the clock.
    ["from a Friday, across the change to summer time", paris(27, 15), [paris(30, 10), paris(30, 14), paris(31, 10), Date.UTC(2026, 3, 1, 8)]],
    ["from a Wednesday, over the weekend", paris(WED, 9), [paris(26, 10), paris(26, 14), paris(27, 10), paris(30, 10)]],
    ["from a Sunday", paris(SUN, 20), [paris(MON, 10), paris(MON, 14), paris(TUE, 10), paris(WED, 10)]],
  ])("%s", (_name, from, expected) => {
    expect(meetingTimes(from)).toEqual(expected);
  });
});
