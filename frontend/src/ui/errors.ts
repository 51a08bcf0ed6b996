import { t } from "../i18n/i18n.ts";
import { storageCode } from "../store/errors.ts";

/** A failure as the user reads it: never a raw code or a stack trace. */
export function storageErrorText(codeOrError: unknown): string {
  const code = typeof codeOrError === "string" ? codeOrError : storageCode(codeOrError);
  switch (code) {
    case "quota":
    case "too_large":
    case "disk_full":
      return t("There’s no room left to save this workspace.");
    case "locked":
      return t("This workspace is encrypted for another Windows user or computer.");
    case "corrupt":
      return t("The saved copy is damaged.");
    case "unavailable":
      return t("This browser blocks storage for this page.");
    case "invalid":
      return t("This file isn’t a Brindlemoor workspace this version can open.");
    case "timeout":
      return t("Saving took too long.");
    case "storage":
      return t("The workspace couldn’t be removed.");
    default:
      return t("Brindlemoor couldn’t read or write its saved files.");
  }
}
