// Recognising the technologies of one page from its source. For each row of
// the table the kinds of evidence are tried in a fixed order and the first
// that matches names it; the version comes from what matched, else from the
// script addresses.

import { pageTags, type PageTags, type SourceInput } from "./page-source.ts";
import { TECHNOLOGIES } from "./tech-table.ts";
import { EVIDENCE_ORDER, type Evidence, type TechCategory, type TechSignature } from "./tech-signature.ts";
import { cleanVersion } from "./versions.ts";

export interface DetectedTech {
  name: string;
  category: TechCategory;
  version: string | null;
  evidence: Evidence;
}

/** A framework that is built on another brings it along, signature or not. */
const IMPLIES: ReadonlyArray<readonly [string, string]> = [
  ["Next.js", "React"],
  ["Gatsby", "React"],
  ["Nuxt", "Vue.js"],
];

interface Match {
  evidence: Evidence;
  /** The strings the evidence matched, for reading the version. */
  texts: readonly string[];
}

function matching(pattern: RegExp | undefined, values: readonly string[]): string[] {
  return pattern ? values.filter((v) => pattern.test(v)) : [];
}

function findEvidence(sig: TechSignature, src: SourceInput, tags: PageTags): Match | null {
  for (const evidence of EVIDENCE_ORDER) {
    let texts: string[] = [];
    if (evidence === "generator") texts = matching(sig.generator, tags.generators);
    else if (evidence === "header") texts = src.headers.filter(([name, value]) => sig.headers?.[name]?.test(value)).map(([, value]) => value);
    else if (evidence === "script") texts = matching(sig.script, tags.scripts);
    else if (evidence === "html") texts = sig.html && src.html && sig.html.test(src.html) ? [src.html] : [];
    else if (evidence === "cookie") texts = matching(sig.cookie, src.cookies);
    else texts = matching(sig.css, src.css);
    if (texts.length > 0) return { evidence, texts };
  }
  return null;
}

function versionIn(patterns: readonly RegExp[] | undefined, texts: readonly string[]): string | null {
  for (const pattern of patterns ?? []) {
    for (const text of texts) {
      const m = pattern.exec(text);
      if (m?.[1]) return cleanVersion(m[1]);
    }
  }
  return null;
}

export function detectTechnologies(src: SourceInput, tags: PageTags = pageTags(src.html)): DetectedTech[] {
  const found: DetectedTech[] = [];
  for (const sig of TECHNOLOGIES) {
    const match = findEvidence(sig, src, tags);
    if (!match) continue;
    const version = versionIn(sig.version, match.texts) ?? (match.evidence === "script" ? null : versionIn(sig.version, tags.scripts));
    found.push({ name: sig.name, category: sig.category, version, evidence: match.evidence });
  }
  for (const [by, implied] of IMPLIES) {
    if (found.some((t) => t.name === by) && !found.some((t) => t.name === implied)) {
      const sig = TECHNOLOGIES.find((s) => s.name === implied)!;
      found.push({ name: implied, category: sig.category, version: null, evidence: "implied" });
    }
  }
  return found;
}
