// The frame of every page a client receives (reports, proposals, audit
// reports): a standalone HTML document that runs no script and loads
// nothing, so it reads the same from a mail attachment, a browser tab or a
// PDF printer. Its policy comes first in the head, before anything the page
// holds could ask for a load.

import { h } from "preact";
import { renderMarkup } from "./render.ts";

export const CLIENT_PAGE_POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

/** Fonts every computer has: a page that fetches none prints the same everywhere. */
export const SYSTEM_FONTS = `system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif`;

/** The page itself: grey around paper on screen, plain pages in print. */
const PAGE_CSS = `
@page { margin: 14mm; }
html { background: #e8e8ed; }
body { margin: 0; padding: 24px 0; font-family: ${SYSTEM_FONTS}; color: #1d1d1f; }
@media print {
  html, body { background: #fff; }
  body { padding: 0; }
}
`;

/**
 * The look of one paper sheet inside `scope` (a class selector, or "" for the
 * whole page): white, page-wide and shadowed on screen, nothing in print, where
 * the printer's page is the sheet. Documents shown inside the program scope it
 * to their own class.
 */
export function sheetCss(scope: string): string {
  const sheet = `${scope} .client-sheet`.trim();
  return `
${sheet} { box-sizing: border-box; width: 210mm; max-width: 100%; margin: 0 auto 24px; padding: 14mm; background: #fff; box-shadow: 0 1px 3px rgba(0,0,0,.12), 0 8px 24px rgba(0,0,0,.08); }
@media print {
  ${sheet} { width: auto; margin: 0; padding: 0; box-shadow: none; }
}
`;
}

export interface ClientPageParts {
  title: string;
  /** A language tag such as "en" or "fr-CA"; anything else reads "en". */
  lang: string;
  /** The page's own rules; they follow the shell's in the one stylesheet. */
  css: string;
  /** Markup made by `renderMarkup`. */
  body: string;
}

const LANG_TAG = /^[a-z]{2,3}(?:-[A-Za-z0-9]{1,8})*$/;

/** The whole standalone page. */
export function clientPage({ title, lang, css, body }: ClientPageParts): string {
  const styles = PAGE_CSS + css;
  // The stylesheet is the program's own text, never data; one that could end
  // its element early is a programming error, not something to print.
  if (/<\/style/i.test(styles)) throw new Error("a page stylesheet may not close its element");
  const page = h(
    "html",
    { lang: LANG_TAG.test(lang) ? lang : "en" },
    h(
      "head",
      null,
      h("meta", { "http-equiv": "Content-Security-Policy", content: CLIENT_PAGE_POLICY }),
      h("meta", { charset: "utf-8" }),
      h("meta", { name: "viewport", content: "width=device-width, initial-scale=1" }),
      h("title", null, title),
      h("style", { dangerouslySetInnerHTML: { __html: styles } }),
    ),
    h("body", { dangerouslySetInnerHTML: { __html: body } }),
  );
  return `<!doctype html>\n${renderMarkup(page)}\n`;
}
