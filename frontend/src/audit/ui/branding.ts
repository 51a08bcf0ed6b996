// The agency as the client sees it on an audit: the workspace's branding,
// its agency name (else the workspace's name), its mark and accent.

import type { Brand } from "../../export/brand.tsx";
import { app } from "../../shell/app-context.ts";
import { agencyName, brandingOf, cleanBrandText, MAX_LOGO_TEXT } from "../../store/branding.ts";

const DEFAULT_ACCENT = "#007aff";

function initials(name: string): string {
  return name
    .split(/\s+/)
    .map((word) => [...word][0] ?? "")
    .filter((c) => /\p{L}|\p{N}/u.test(c))
    .slice(0, 2)
    .join("")
    .toUpperCase();
}

export function auditBrand(): { brand: Brand; accent: string } {
  const { store } = app();
  const id = store.current.value.id;
  const def = store.definitions.value.find((d) => d.def.id === id);
  const branding = brandingOf(def);
  const name = agencyName(def) || "Brindlemoor";
  return {
    brand: { name, mark: cleanBrandText(branding.logoText, MAX_LOGO_TEXT) || initials(name) || "BM" },
    accent: branding.accent ?? DEFAULT_ACCENT,
  };
}
