import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";
import { contentSecurityPolicy } from "../src/config/policy.ts";
import { configuredBase, configuredGeocoder } from "../src/scan/backend.ts";

const SCRIPT_MARK = "<!--theme-bootstrap-->";
const POLICY_MARK = "__CONTENT_SECURITY_POLICY__";

/**
 * Inlines the theme bootstrap (it must run before first paint, so it cannot be
 * a module) and writes the page's security policy with that script's hash. The
 * hash is taken from the final page text, so it cannot drift from what ships.
 */
export function themeScriptAndPolicy(scriptPath: string): Plugin {
  return {
    name: "brindlemoor-theme-script-and-policy",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const script = readFileSync(scriptPath, "utf8").trim();
        let page = html.replace(SCRIPT_MARK, `<script>${script}</script>`);
        const inline = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)];
        if (inline.length !== 1) throw new Error(`expected one inline script in index.html, found ${inline.length}`);
        const hash = createHash("sha256").update(inline[0]![1]!, "utf8").digest("base64");
        page = page.replace(POLICY_MARK, contentSecurityPolicy(hash, backendOrigin(process.env.VITE_BRINDLEMOOR_BACKEND), geocoderOrigin(process.env.VITE_BRINDLEMOOR_GEOCODER)));
        return page;
      },
    },
  };
}

/** The origin of the try-out geocoder set for this build, or "" for none. */
function geocoderOrigin(raw: string | undefined): string {
  const base = configuredGeocoder(raw ?? "");
  return base ? new URL(base).origin : "";
}

/** The origin of the business-search backend set for this build, or "" for none. */
function backendOrigin(raw: string | undefined): string {
  const base = configuredBase(raw ?? "");
  return base ? new URL(base).origin : "";
}
