import type { BoundMethodName, InjectedHost } from "./contract.ts";
import { hasMethods } from "./host.ts";

/** Which host features the interface may offer: each is on only when all its methods exist. */
export const FEATURE_METHODS = {
  fileStore: ["StoreOpen", "StoreRead", "StoreWrite"],
  archives: ["StoreOpen", "StoreRead", "StoreWrite", "StoreArchive", "StoreArchives", "StoreReadArchive"],
  removal: ["StoreRemove"],
  closeHandshake: ["StoreCloseReady"],
  sealing: ["SealSecret", "OpenSecret"],
  placeSearch: ["OsmFetch"],
  webTools: ["ToolFetch"],
  siteCheck: ["SiteCheck"],
  siteSource: ["SiteSource"],
  sitePage: ["SitePage"],
  siteAudit: ["SiteAudit"],
  mail: ["MailConnect"],
  ai: ["AiGenerate", "AiStatus"],
  exportedPages: ["OpenHtml"],
  pdfExport: ["SavePdf"],
} as const satisfies Record<string, readonly BoundMethodName[]>;

export type Feature = keyof typeof FEATURE_METHODS;
export type Capabilities = Record<Feature, boolean>;

export function detectCapabilities(host: InjectedHost | null): Capabilities {
  const out = {} as Capabilities;
  for (const feature of Object.keys(FEATURE_METHODS) as Feature[]) {
    out[feature] = hasMethods(host, FEATURE_METHODS[feature]);
  }
  return out;
}
