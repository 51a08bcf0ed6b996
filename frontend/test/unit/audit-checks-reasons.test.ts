import { afterEach, expect, test } from "vitest";
import { lang, setWindows } from "../../src/i18n/i18n.ts";
import { reasonText, windowsOnlyText } from "../../src/audit/checks/reasons.ts";

afterEach(() => {
  lang.value = "en";
  setWindows(false);
});

test.each([
  [30, "Google asked us to slow down. Try again in 30 seconds."],
  [1, "Google asked us to slow down. Try again in 1 second."],
  [150, "Google asked us to slow down. Try again in 3 minutes."],
  [0, "Google asked us to slow down. Try again later."],
])("rate limited with %s s left", (seconds, text) => {
  expect(reasonText("rate_limited", seconds)).toBe(text);
});

test("an unknown word reads as a failure, not as the word", () => {
  expect(reasonText("quantum_flux")).toBe("The check failed.");
  expect(reasonText(undefined)).toBe("The check failed.");
});

test("the check that needs the desktop program names Windows only there, in both languages", () => {
  expect(windowsOnlyText()).toBe("This check needs the Brindlemoor desktop app.");
  setWindows(true);
  lang.value = "fr";
  expect(windowsOnlyText()).toBe("Cette vérification nécessite l’application Windows de Brindlemoor.");
});
