// The audit's page analysis in a real browser: a hostile page is read
// without loading or running anything, and each fact is read from a small
// page that shows it.

import { createServer, type Server } from "node:http";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build, type Rolldown } from "vite";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { PageAnalysis } from "../../src/audit/site/page-analysis.ts";
import { launch, type Session } from "./harness.ts";

let session: Session;
let page: Page;
let canary: Server;
let canaryOrigin = "";
const canaryHits: string[] = [];

/** The analysis bundled on its own, to run inside the browser as the program would. */
async function bundle(): Promise<string> {
  const out = (await build({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, "../../src/audit/site/page-analysis.ts"), name: "PageAnalysis", formats: ["iife"], fileName: "analysis" },
    },
  })) as Rolldown.RolldownOutput[] | Rolldown.RolldownOutput;
  const output = Array.isArray(out) ? out[0]! : out;
  return (output.output[0] as { code: string }).code;
}

beforeAll(async () => {
  canary = createServer((req, res) => {
    canaryHits.push(req.url ?? "");
    res.writeHead(200, { "content-type": "text/plain" }).end("x");
  });
  await new Promise<void>((ok) => canary.listen(0, "127.0.0.1", ok));
  const address = canary.address();
  if (!address || typeof address === "string") throw new Error("no canary address");
  canaryOrigin = `http://127.0.0.1:${address.port}`;
  const code = await bundle();
  session = await launch();
  page = await session.context.newPage();
  await page.setContent("<!doctype html><title>analysis</title><p>host page</p>");
  await page.addScriptTag({ content: code });
});

afterAll(async () => {
  await session?.close();
  await new Promise<void>((ok) => canary?.close(() => ok()));
});

function analyse(html: string, url = "https://harbour.test/", https = true): Promise<PageAnalysis> {
  return page.evaluate(
    ([h, u, s]) => (window as unknown as { PageAnalysis: { analysePage(h: string, u: string, s: boolean): PageAnalysis } }).PageAnalysis.analysePage(h, u, s),
    [html, url, https] as const,
  );
}

describe("a hostile page", () => {
  test("loads nothing, runs nothing and leaves the program's document alone", async () => {
    const c = canaryOrigin;
    const hostile = `<!doctype html><html><head>
      <title>Best <b>plumber</b> &lt;script&gt;alert(1)&lt;/script&gt;</title>
      <meta name="description" content="<img src=x onerror=alert(1)>">
      <meta http-equiv="refresh" content="0;url=${c}/refresh">
      <link rel="stylesheet" href="${c}/sheet.css"><link rel="preload" href="${c}/preload" as="script">
      <style>body { background: url(${c}/css-url); } @import url(${c}/css-import);</style>
      <script src="${c}/script.js"></script><script>window.top.__ran = (window.top.__ran || 0) + 1; fetch("${c}/inline");</script>
      <base href="${c}/base/">
      </head><body onload="window.top.__ran = 1">
      <img src="${c}/pixel.gif" width="1" height="1"><img src="x" onerror="window.top.__ran = 1; new Image().src='${c}/onerror'">
      <iframe src="${c}/frame"></iframe><object data="${c}/object"></object><embed src="${c}/embed">
      <video poster="${c}/poster" src="${c}/video"></video><audio src="${c}/audio" autoplay></audio>
      <svg><image href="${c}/svg-image"/></svg><input type="image" src="${c}/input">
      <a href="tel:+15555550123">Call</a>
      </body></html>`;
    const facts = await analyse(hostile);
    // Time for anything that was going to load.
    await page.waitForTimeout(500);
    expect(canaryHits).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
    expect(await page.evaluate(() => document.body.innerHTML)).toBe("<p>host page</p>");
    // Markup in the title is text: tags dropped as written, references decoded, nothing parsed again.
    expect(facts.title).toBe("Best plumber <script>alert(1)</script>");
    expect(facts.description).toBe("<img src=x onerror=alert(1)>");
    expect(facts.tel).toBe(true);
  });
});

type Case = [name: string, html: string, expected: Partial<PageAnalysis>, url?: string, https?: boolean];

const head = (inner: string) => `<!doctype html><html><head>${inner}</head><body><p>x</p></body></html>`;
const body = (inner: string) => `<!doctype html><html><head><title>t</title></head><body>${inner}</body></html>`;

const CASES: Case[] = [
  // Title, description, headings
  ["the first title, white space collapsed, cut at 200", `<title> A\n  B </title><title>second</title>${"<p>"}`, { title: "A B" }],
  ["a title of 250 characters", `<title>${"x".repeat(250)}</title>`, { title: `${"x".repeat(199)}…` }],
  ["no title", body("<h1>Hi</h1>"), { title: "t", h1: 1, h1Text: "Hi" }],
  ["an empty title", head("<title>  </title>"), { title: "" }],
  ["the description by name in any case", head('<meta name="Description" content=" Family dentist ">'), { description: "Family dentist" }],
  ["og:description is not the description", head('<meta property="og:description" content="x">'), { description: "" }],
  ["two h1, the first one's text", body("<h1>One <em>two</em></h1><h1>Three</h1>"), { h1: 2, h1Text: "One two" }],
  // Indexing, language, viewport, social preview
  ["the canonical link made absolute", head('<link rel="canonical" href="/about">'), { canonical: "https://harbour.test/about" }],
  ["noindex by a robots meta", head('<meta name="robots" content="noindex, follow">'), { noindex: true }],
  ["none by a googlebot meta", head('<meta name="googlebot" content="NONE">'), { noindex: true }],
  ["index is not noindex", head('<meta name="robots" content="index, follow">'), { noindex: false }],
  ["the page language", '<!doctype html><html lang=" fr-CA "><body>', { lang: "fr-CA" }],
  ["no language", body(""), { lang: "" }],
  ["a viewport written with spaces", head('<meta name="viewport" content="width = device-width">'), { viewport: true }],
  ["a fixed-width viewport", head('<meta name="viewport" content="width=1024">'), { viewport: false }],
  ["a viewport added by script is not there", body('<script>document.head.innerHTML += "<meta name=viewport content=width=device-width>"</script>'), { viewport: false }],
  ["Open Graph title and image", head('<meta property="og:title" content="T"><meta property="og:image" content="/i.png">'), { ogTitle: true, ogImage: true }],
  // Structured data
  ["a local business in JSON-LD, in a graph", body('<script type="application/ld+json">{"@graph":[{"@type":"WebSite"},{"@type":["Dentist","MedicalBusiness"],"address":{"@type":"PostalAddress","streetAddress":"1 Quay St","addressLocality":"Portmouth"}}]}</script>'),
    { schema: ["WebSite", "Dentist", "MedicalBusiness", "PostalAddress"], localSchema: true, addresses: ["1 Quay St, Portmouth"] }],
  ["a broken JSON-LD block beside a good one", body('<script type="application/ld+json">{oops</script><script type="application/ld+json">{"@type":"Article"}</script>'), { schema: ["Article"], localSchema: false }],
  ["microdata types", body('<div itemscope itemtype="https://schema.org/Restaurant"></div>'), { schema: ["Restaurant"], localSchema: true }],
  // Images
  ["images without alt, decorative, hidden and 1×1 ones", body('<img src="a"><img src="b" alt=""><img src="c" alt="Chair"><img src="d" hidden><img src="e" width="1" height="1"><img src="f" style="display: none">'),
    { images: 3, imagesNoAlt: 1 }],
  // Mixed content
  ["active and passive mixed content on https", body('<script src="http://cdn.test/a.js"></script><iframe src="http://x.test/"></iframe><link rel="stylesheet" href="http://x.test/a.css"><img src="http://x.test/a.png"><video src="http://x.test/v.mp4"></video><img src="https://x.test/ok.png"><img src="/rel.png">'),
    { mixedActive: 3, mixedPassive: 2 }],
  ["no mixed content counted on http", body('<script src="http://cdn.test/a.js"></script>'), { mixedActive: 0, mixedPassive: 0 }, "http://harbour.test/", false],
  // Ways to get in touch
  ["a phone link of 7 digits or more", body('<a href="tel:555-0123">Call</a>'), { tel: true }],
  ["a phone link too short to call", body('<a href="tel:911">Call</a>'), { tel: false }],
  ["a mail link", body('<a href="mailto:hi@harbour.test">Mail</a>'), { email: true }],
  ["a booking service link", body('<a href="https://calendly.com/harbour">Pick a time</a>'), { booking: ["Calendly"], bookingUrl: "https://calendly.com/harbour" }],
  ["a booking button by its text only", body('<a href="/rdv">Prendre rendez-vous</a>'), { booking: ["Booking link"], bookingUrl: "https://harbour.test/rdv" }],
  ["the word booking alone is no booking link", body('<a href="/b">Booking</a>'), { booking: [] }],
  ["a booking service in a script only", body('<script src="https://assets.calendly.com/widget.js"></script>'), { booking: ["Calendly"], bookingUrl: null }],
  ["an ordering service and an ordering text", body('<a href="https://www.doordash.com/store/x">Delivery</a><a href="/menu">Order online</a>'), { ordering: ["DoorDash"], orderingUrl: "https://www.doordash.com/store/x" }],
  ["an ordering link by its text only", body('<a href="/order">Order now</a>'), { ordering: ["Ordering link"], orderingUrl: "https://harbour.test/order" }],
  ["a map link", body('<a href="https://maps.app.goo.gl/abc">Directions</a>'), { map: true }],
  ["an embedded map", body('<iframe src="https://www.google.com/maps/embed?pb=1"></iframe>'), { map: true }],
  ["social profiles, not share links", body('<a href="https://www.facebook.com/harbour">f</a><a href="//instagram.com/harbour">i</a><a href="https://www.facebook.com/sharer/sharer.php?u=x">share</a>'),
    { social: ["facebook", "instagram"], socialUrls: ["https://www.facebook.com/harbour", "https://instagram.com/harbour"] }],
  ["a form with a text area", body("<form><input name=n><textarea></textarea></form>"), { form: true, formVia: null }],
  ["a search form is no contact form", body("<form><input name=q></form>"), { form: false }],
  ["a form service", body('<iframe src="https://form.jotform.com/123"></iframe>'), { form: true, formVia: "Jotform" }],
  // Text
  ["phone numbers in the text, not on a fax line", body("<p>Call (555) 201-3344 today</p><p>Fax: (555) 201-9999</p><p>Tél. +33 1 42 68 53 00</p>"),
    { phones: ["(555) 201-3344", "+33 1 42 68 53 00"] }],
  ["a number in a script is no phone", body('<script>var n = "(555) 201-3344";</script>'), { phones: [] }],
  ["street addresses in English, French and German", body("<p>Visit us at 12 Harbour Road, Portmouth</p><p>8 rue de la Paix</p><p>Hauptstraße 5</p>"),
    { addresses: ["12 Harbour Road", "8 rue de la Paix", "Hauptstraße 5"] }],
  ["the generator and the copyright range", `<meta name="generator" content="WordPress 5.8">${body("<footer>© 2015–2019 Harbour</footer>")}`,
    { generator: "WordPress 5.8", copyrightYear: 2019 }],
];

describe("page facts", () => {
  test.each(CASES)("%s", async (_name, html, expected, url, https) => {
    expect(await analyse(html, url, https)).toMatchObject(expected);
  });
});
