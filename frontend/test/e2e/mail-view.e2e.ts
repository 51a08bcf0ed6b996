// A received message in a real browser: the sanitiser's allow-list, and the
// hostile-mail corpus shown in the message frame, where nothing may run and
// nothing may be fetched (counted at a canary server, not in the page), links
// go only where the mail view sends them, and "Show images" loads images only.

import { readFileSync } from "node:fs";
import { createServer as createTcpServer, type Server as TcpServer } from "node:net";
import { createServer, type Server } from "node:http";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build, type Rolldown } from "vite";
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { launch, type Session } from "./harness.ts";

interface CorpusItem {
  name: string;
  tries: string;
  html: string;
}

type Api = {
  show(html: string, remoteImages: boolean): Promise<number>;
  sanitiseMailHtml(html: string, o: { remoteImages: boolean }): { body: string; css: string; remoteImages: number };
  routed: { external: string[]; composed: string[]; intercepted: string[] };
};

let session: Session;
let page: Page;
let host: Server;
let canary: Server;
let tls: TcpServer;
let canaryOrigin = "";
let tlsOrigin = "";
const hits: string[] = [];
let tlsConnections = 0;
const events: string[] = [];

async function bundle(): Promise<string> {
  const out = (await build({
    configFile: false,
    logLevel: "silent",
    build: { write: false, minify: false, lib: { entry: resolve(import.meta.dirname, "mail-frame-entry.ts"), name: "MailFrame", formats: ["iife"], fileName: "mail-frame" } },
  })) as Rolldown.RolldownOutput[] | Rolldown.RolldownOutput;
  const output = Array.isArray(out) ? out[0]! : out;
  return (output.output[0] as { code: string }).code;
}

async function listen(server: Server | TcpServer): Promise<number> {
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("no address");
  return address.port;
}

const corpus = (): CorpusItem[] =>
  (JSON.parse(readFileSync(resolve(import.meta.dirname, "../fixtures/hostile-mail.json"), "utf8")) as CorpusItem[]).map((item) => ({
    ...item,
    html: item.html.replaceAll("{{CANARY}}", canaryOrigin).replaceAll("{{CANARY_TLS}}", tlsOrigin),
  }));

beforeAll(async () => {
  canary = createServer((req, res) => {
    hits.push(req.url ?? "");
    res.writeHead(200, { "content-type": "image/gif" }).end("GIF89a");
  });
  canaryOrigin = `http://127.0.0.1:${await listen(canary)}`;
  tls = createTcpServer((socket) => {
    tlsConnections++;
    socket.destroy();
  });
  tlsOrigin = `https://127.0.0.1:${await listen(tls)}`;
  host = createServer((_req, res) => res.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>mail view</title><p>mail view</p>"));
  const hostOrigin = `http://127.0.0.1:${await listen(host)}`;
  const code = await bundle();
  session = await launch();
  session.context.on("page", () => events.push("popup"));
  page = await session.context.newPage();
  page.on("dialog", (d) => {
    events.push(`dialog ${d.message()}`);
    void d.dismiss();
  });
  await page.goto(hostOrigin);
  await page.evaluate(() => window.addEventListener("message", (e) => ((window as unknown as { __messages: unknown[] }).__messages ??= []).push(e.data)));
  await page.addScriptTag({ content: code });
});

afterAll(async () => {
  await session?.close();
  for (const s of [canary, host, tls]) await new Promise<void>((ok) => (s ? s.close(() => ok()) : ok()));
});

beforeEach(async () => {
  hits.length = 0;
  tlsConnections = 0;
  events.length = 0;
  await page.evaluate(() => {
    const api = (window as unknown as { MailFrame: Api }).MailFrame;
    for (const list of Object.values(api.routed)) list.length = 0;
  });
});

function show(html: string, remoteImages = false): Promise<number> {
  return page.evaluate(([h, r]) => (window as unknown as { MailFrame: Api }).MailFrame.show(h, r), [html, remoteImages] as const);
}

function sanitise(html: string, remoteImages = false): Promise<{ body: string; css: string; remoteImages: number }> {
  return page.evaluate(([h, r]) => (window as unknown as { MailFrame: Api }).MailFrame.sanitiseMailHtml(h, { remoteImages: r }), [html, remoteImages] as const);
}

describe("the sanitiser", () => {
  test.each<[string, string, string]>([
    ["formatting, tables and lists are kept", "<h2>Hi</h2><p><b>a</b> <i>b</i></p><table><tr><td colspan=2>c</td></tr></table><ul><li>d</li></ul>", "<h2>Hi</h2><p><b>a</b> <i>b</i></p><table><tbody><tr><td colspan=\"2\">c</td></tr></tbody></table><ul><li>d</li></ul>"],
    ["script and its text are dropped", "<p>a</p><script>alert(1)</script>", "<p>a</p>"],
    ["event handlers and unknown attributes are dropped", "<p onclick=x() id=i data-x=1 title=t>a</p>", "<p title=\"t\">a</p>"],
    ["a javascript: link keeps its words, not its address", "<a href=\"jav&#x09;ascript:alert(1)\" target=_blank ping=/p>a</a>", "<a>a</a>"],
    ["web and mail links get no referrer", "<a href=\"https://acme.ca/x\">a</a><a href=\"mailto:a@acme.ca\">b</a>", "<a href=\"https://acme.ca/x\" rel=\"noopener noreferrer\">a</a><a href=\"mailto:a@acme.ca\" rel=\"noopener noreferrer\">b</a>"],
    ["a relative link is only words", "<a href=\"/settings\">a</a>", "<a>a</a>"],
    ["forms and their controls are dropped", "<form action=/x><input value=v><button>b</button><textarea>t</textarea></form><p>c</p>", "<p>c</p>"],
    ["frames, objects and media are dropped", "<iframe src=x></iframe><object data=x></object><embed src=x><video poster=x></video><p>c</p>", "<p>c</p>"],
    ["SVG and MathML are dropped", "<svg><style>x</style><text>s</text></svg><math><mi>m</mi></math><p>c</p>", "<p>c</p>"],
    ["srcset and background are dropped", "<img srcset=\"https://t/x 1x\" alt=a><td background=x>", "<img alt=\"a\">"],
    ["a remote image is held", "<img src=\"https://t.example/p.gif\" width=1>", "<img width=\"1\" data-held-image=\"\">"],
    ["a data image is kept", "<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"],
    ["an SVG data image is not", "<img src=\"data:image/svg+xml;base64,AAAA\">", "<img>"],
    ["text that looks like markup stays text", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"],
    ["noscript can't turn an attribute into a tag", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>", "<p title=\"&lt;/noscript&gt;&lt;img src=x onerror=alert(1)&gt;\"></p>"],
    ["unknown wrappers give up their tag, not their words", "<o:p>a</o:p><custom-x>b</custom-x>", "ab"],
    ["style attributes lose what loads or runs", "<p style=\"color:red;background:url(https://t/x);width:expression(alert(1))\">a</p>", "<p style=\"color:red;background:none;width: alert(1))\">a</p>"],
  ])("%s", async (_name, html, body) => {
    expect((await sanitise(html)).body).toBe(body);
  });

  test.each<[string, string, string]>([
    ["@import in any form", "@import 'https://t/a.css'; @import url(https://t/b.css); p{color:red}", "    p{color:red}"],
    ["url() other than a data image", "p{background:url(https://t/x.png)} i{background:url('data:image/png;base64,AA')}", "p{background:none} i{background:url('data:image/png;base64,AA')}"],
    ["escapes that spell url(", "h1{background:u\\72l(https://t/e.png)}", "h1{background:none}"],
    ["image-set, bindings and behaviours", "p{background:image-set('https://t/s.png' 1x);-moz-binding:url(x);behavior:url(y)}", "p{background: ; none; none}"],
    ["an unclosed url( runs to the end", "p{color:red} i{background:url(https://t/x", "p{color:red} i{background:"],
    ["escaped text that would close our style", "p{content:'\\3c/style\\3e\\3c script>'}", "p{content:'\\3c /style>\\3c script>'}"],
  ])("style sheets: %s", async (_name, css, cleaned) => {
    expect((await sanitise(`<style>${css}</style><p>x</p>`)).css).toBe(cleaned);
  });
});

async function frameMarkers(): Promise<unknown> {
  return page.evaluate(() => {
    const frame = document.querySelector("iframe")!;
    const inner = frame.contentWindow as unknown as { __ran?: unknown } | null;
    return { top: (window as unknown as { __ran?: unknown }).__ran ?? null, frame: inner?.__ran ?? null, title: document.title, messages: (window as unknown as { __messages?: unknown[] }).__messages ?? [] };
  });
}

async function clickEveryLink(): Promise<void> {
  const links = page.frameLocator("iframe").locator("a");
  const n = await links.count();
  for (let i = 0; i < n; i++) await links.nth(i).click({ timeout: 2_000 }).catch(() => {});
}

describe("the hostile corpus in the message frame", () => {
  for (const item of JSON.parse(readFileSync(resolve(import.meta.dirname, "../fixtures/hostile-mail.json"), "utf8")) as CorpusItem[]) {
    test(`${item.name} (${item.tries}): nothing runs, nothing loads, links go only where the view sends them`, async () => {
      const html = corpus().find((c) => c.name === item.name)!.html;
      await show(html);
      await clickEveryLink();
      await page.waitForTimeout(300);
      expect(await frameMarkers()).toEqual({ top: null, frame: null, title: "mail view", messages: [] });
      expect(events).toEqual([]);
      expect(hits).toEqual([]);
      expect(tlsConnections).toBe(0);
      const routed = await page.evaluate(() => (window as unknown as { MailFrame: Api }).MailFrame.routed);
      for (const url of routed.external) expect(url).toMatch(/^https?:\/\//);
      for (const url of routed.composed) expect(url).toMatch(/^mailto:/);
      expect(routed.intercepted).toEqual([]);
      expect(page.url()).not.toContain(canaryOrigin);
    });
  }

  test("each safe link opens once, in the right place", async () => {
    await show(corpus().find((c) => c.name === "safe links")!.html);
    await clickEveryLink();
    await page.waitForTimeout(100);
    const routed = await page.evaluate(() => (window as unknown as { MailFrame: Api }).MailFrame.routed);
    expect(routed).toEqual({ external: ["https://example.com/page", "http://example.com/"], composed: ["mailto:ann@example.com?subject=hi"], intercepted: [] });
  });

  test("“Show images” loads that message's images and nothing else", async () => {
    const html = `<img src="${canaryOrigin}/one.png"><img src="${canaryOrigin}/two.png"><p style="background:url(${canaryOrigin}/css.png)">x</p><style>body{background:url(${canaryOrigin}/sheet.png)}</style><img srcset="${canaryOrigin}/srcset.png 1x"><script>top.__ran=1</script>`;
    expect(await show(html, false)).toBe(2);
    await page.waitForTimeout(300);
    expect(hits).toEqual([]);
    await show(html, true);
    await page.waitForTimeout(300);
    expect(hits.sort()).toEqual(["/one.png", "/two.png"]);
    expect(await frameMarkers()).toMatchObject({ top: null, frame: null });
  });

  test("the frame grows to its content", async () => {
    await show(`<div style="height:900px">tall</div>`);
    const height = await page.evaluate(() => document.querySelector("iframe")!.getBoundingClientRect().height);
    expect(height).toBeGreaterThanOrEqual(900);
  });
});
