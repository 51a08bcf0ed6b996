import { describe, expect, test } from "vitest";
import { classify, pagesToRead, slug, subpageCandidates, type Subpage } from "../../src/audit/checks/subpages.ts";

const HOME = "https://www.bistro.test/";
const links = (...anchors: string[]) => `<nav>${anchors.join("\n")}</nav>`;
const urls = (html: string, home = HOME) => subpageCandidates(html, home).map((c) => `${c.kind} ${c.url}`);

describe("which links count", () => {
  test.each([
    ["a relative contact page", `<a href="/contact">Contact</a>`, ["contact https://www.bistro.test/contact"]],
    ["the bare domain and capitals are the same site", `<a href="HTTPS://BISTRO.TEST/contact-us/">Write to us</a>`, ["contact https://bistro.test/contact-us/"]],
    ["another site", `<a href="https://other.test/contact">Contact</a>`, []],
    ["a shop sub-domain is another site", `<a href="https://shop.bistro.test/contact">Contact</a>`, []],
    ["mail, phone, script, data, sms and chat links", [`mailto:a@bistro.test`, `tel:+15551234567`, `javascript:void(0)`, `data:text/html,x`, `sms:+1555`, `whatsapp://send?phone=1`]
      .map((h) => `<a href="${h}">Contact</a>`).join(""), []],
    ["a fragment", `<a href="#contact">Contact</a>`, []],
    ["a user name in the address", `<a href="https://me@bistro.test/contact">Contact</a>`, []],
    ["files", [`/contact.pdf`, `/about/team.JPG`, `/contact.vcf`, `/kontakt.ics`, `/sitemap.xml`].map((h) => `<a href="${h}">Contact</a>`).join(""), []],
    ["page suffixes are pages", `<a href="/kontakt.php">Kontakt</a><a href="/qui-sommes-nous.html">x</a>`,
      ["contact https://www.bistro.test/kontakt.php", "about https://www.bistro.test/qui-sommes-nous.html"]],
    ["the home page itself", `<a href="https://bistro.test">Contact</a><a href="/?">Contact</a>`, []],
    ["repeats: trailing slash, www. and a fragment", `<a href="/contact">A</a><a href="/contact/">B</a><a href="https://bistro.test/contact#form">C</a>`,
      ["contact https://www.bistro.test/contact"]],
    ["a different query is another page", `<a href="/p?id=contact">Contact</a><a href="/p?id=about">About us</a>`,
      ["contact https://www.bistro.test/p?id=contact", "about https://www.bistro.test/p?id=about"]],
    ["links inside a comment", `<!-- <a href="/contact">Contact</a> --><a href="/about">About</a>`, ["about https://www.bistro.test/about"]],
  ])("%s", (_name, html, expected) => {
    expect(urls(html)).toEqual(expected);
  });
});

describe("classification", () => {
  test.each([
    ["/contactez-nous", "", "contact"],
    ["/fr/nous-joindre/", "", "contact"],
    ["/de/ueber-uns", "", "about"],
    ["/chi-siamo", "", "about"],
    ["/impressum", "", "legal"],
    ["/our-team", "", "team"],
    // By the link text when the path says nothing; accents and case don't matter.
    ["/page-12", "Coordonnées", "contact"],
    ["/p/3", "À propos", "about"],
    ["/p/4", "Über uns", "about"],
    ["/p/5", "Get in touch!", "contact"],
    ["/p/6", "Mentions légales", "legal"],
  ])("%s %j is %s", (path, text, kind) => {
    expect(subpageCandidates(`<a href="${path}">${text}</a>`, HOME)[0]?.kind).toBe(kind);
  });

  test.each([
    ["a word inside another word", "/contactless-payments", ""],
    ["a link text over 40 characters", "/p/1", "Click here to send us a message through our contact page"],
    ["no word at all", "/menu", "Our menu"],
  ])("nothing: %s", (_name, path, text) => {
    expect(subpageCandidates(`<a href="${path}">${text}</a>`, HOME)).toEqual([]);
  });

  test("the path wins over the link text", () => {
    expect(subpageCandidates(`<a href="/about">Contact</a>`, HOME)[0]?.kind).toBe("about");
  });

  test.each([["Contact us", "contact-us"], ["  Qui sommes-nous ? ", "qui-sommes-nous"], ["Équipe", "equipe"]])("slug of %j", (text, s) => {
    expect(slug(text)).toBe(s);
    expect(classify(s)).not.toBeNull();
  });
});

describe("choosing", () => {
  test("best score first, then link order; five kept", () => {
    const html = links(
      `<a href="/impressum">Impressum</a>`, `<a href="/about">About</a>`, `<a href="/team">Team</a>`, `<a href="/contact">Contact</a>`,
      `<a href="/fr/contact">Contact FR</a>`, `<a href="/de/kontakt">Kontakt</a>`, `<a href="/a-propos">À propos</a>`,
    );
    expect(subpageCandidates(html, HOME).map((c) => `${c.kind}:${c.score}:${new URL(c.url).pathname}`)).toEqual([
      "contact:3:/contact", "contact:3:/fr/contact", "contact:3:/de/kontakt", "about:2:/about", "team:2:/team",
    ]);
  });

  const page = (kind: Subpage["kind"], n: number): Subpage => ({ url: `https://bistro.test/${kind}${n}`, kind, score: 0 });
  test.each<[string, Subpage[], string[]]>([
    ["contact, then about", [page("contact", 1), page("contact", 2), page("about", 1)], ["contact1", "about1"]],
    ["two contacts when there is no about page", [page("contact", 1), page("team", 1), page("contact", 2)], ["contact1", "contact2"]],
    ["about alone", [page("about", 1), page("about", 2), page("legal", 1)], ["about1"]],
    ["team and legal pages are not read", [page("team", 1), page("legal", 1)], []],
  ])("%s", (_name, candidates, read) => {
    expect(pagesToRead(candidates).map((c) => c.url.split("/").pop())).toEqual(read);
  });

  test("an unreadable home address gives no candidates", () => {
    expect(subpageCandidates(`<a href="/contact">Contact</a>`, "not a url")).toEqual([]);
  });
});
