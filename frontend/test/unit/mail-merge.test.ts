import { afterEach, describe, expect, test } from "vitest";
import { FR } from "../../src/i18n/fr.ts";
import { lang } from "../../src/i18n/i18n.ts";
import { businessValues, cityOf, FIELD_GROUPS, MERGE_FIELDS, senderValues, websiteLink } from "../../src/mail/fields.ts";
import { mergeHtml, mergePlainText, mergeText, type MergeOptions } from "../../src/mail/merge.ts";

afterEach(() => {
  lang.value = "en";
});

const values = { business_name: "Acme Dental", first_name: "Anne", review_count: "12", blank: "  ", website: "acme.ca", sender_email: "me@roy.ca" };
const send: MergeOptions = { values, links: { website: "https://acme.ca/" } };

describe("fields in plain text", () => {
  test.each<[string, string, MergeOptions, string]>([
    ["a value", "Quick idea for {{business_name}}", send, "Quick idea for Acme Dental"],
    ["spaces inside the braces", "Hi {{  first_name  }}!", send, "Hi Anne!"],
    ["the fallback when there's no value", "Hi {{ contact_name | there }}!", send, "Hi there!"],
    ["the fallback when the value is blank", "Hi {{blank|there}}", send, "Hi there"],
    ["nothing without either", "Hi {{contact_name}}!", send, "Hi !"],
    ["a preview of a template shows the example", "Hi {{contact_name}}!", { ...send, preview: true, examples: true }, "Hi Alex Martin!"],
    ["a value is never read again as a field", "{{business_name}}", { values: { business_name: "{{sender_email}}", sender_email: "x" } }, "{{sender_email}}"],
    ["braces that aren't a field stay", "{{ Not A Field }} {single}", send, "{{ Not A Field }} {single}"],
  ])("%s", (_name, template, options, text) => {
    expect(mergeText(template, options)).toBe(text);
  });
});

describe("fields in HTML", () => {
  const chip = (key: string, fallback = "") => `<span class="chip" data-var="${key}" data-fallback="${fallback}" contenteditable="false">${key}</span>`;
  test.each<[string, string, MergeOptions, string]>([
    ["values are escaped", "<p>{{business_name}}</p>", { values: { business_name: `<b>Tom & Jerry's</b>` } }, "<p>&lt;b&gt;Tom &amp; Jerry&#39;s&lt;/b&gt;</p>"],
    ["an escaped value can't become a field", "<p>{{business_name}}</p>", { values: { business_name: "{{sender_email}}", sender_email: "x" } }, "<p>&#123;&#123;sender_email&#125;&#125;</p>"],
    ["a chip takes its value", `<p>Hi ${chip("first_name", "there")},</p>`, send, "<p>Hi Anne,</p>"],
    ["a chip's fallback, read from its attribute", `<p>Hi ${chip("contact_role", "team &amp; co")}</p>`, send, "<p>Hi team &amp; co</p>"],
    ["a preview marks a field nobody filled", `<p>${chip("contact_role")} {{city}}</p>`, { ...send, preview: true }, '<p><mark class="merge-missing" data-field="contact_role">Role</mark> <mark class="merge-missing" data-field="city">City</mark></p>'],
    ["a preview of a template shows examples", "<p>{{city}}</p>", { ...send, preview: true, examples: true }, "<p>Springfield</p>"],
    ["the website links by its link form", `<a href="{{website}}">{{website}}</a>`, send, '<a href="https://acme.ca/">acme.ca</a>'],
    ["the website without a safe link form is text alone", `<p><a class="x" href="{{ website }}">{{website}}</a></p>`, { values: { website: "javascript:alert(1)" } }, "<p>javascript:alert(1)</p>"],
    ["other fields in an address are encoded", `<a href="mailto:{{sender_email}}?subject={{business_name}}">write</a>`, send, '<a href="mailto:me%40roy.ca?subject=Acme%20Dental">write</a>'],
    ["a link without fields is left alone", `<a href="https://roy.ca">{{business_name}}</a>`, send, '<a href="https://roy.ca">Acme Dental</a>'],
  ])("%s", (_name, template, options, html) => {
    expect(mergeHtml(template, options)).toBe(html);
  });

  test("the marked label follows the interface language", () => {
    lang.value = "fr";
    expect(mergeHtml("{{contact_role}}", { values: {}, preview: true })).toBe('<mark class="merge-missing" data-field="contact_role">Fonction</mark>');
  });
});

describe("the plain-text variant", () => {
  test.each<[string, string, string]>([
    ["a sentence needing a missing field is left out", "Hi {{first_name|there}},\nI noticed {{business_name}} has {{review_count}} reviews. The local median is {{local_median_reviews}}. Talk soon.", "Hi Anne,\nI noticed Acme Dental has 12 reviews. Talk soon."],
    ["the first sentence of a line, with its space", "Hi {{contact_name}}. I saw {{business_name}}.\nBye {{contact_role}}.\nThanks", "I saw Acme Dental.\nThanks"],
    ["everything filled stays whole", "{{business_name}} has {{review_count}} reviews! Great?", "Acme Dental has 12 reviews! Great?"],
  ])("%s", (_name, template, text) => {
    expect(mergePlainText(template, send)).toBe(text);
  });
});

describe("a business's fields", () => {
  const business = {
    id: "b1", name: "Acme Dental", category: "dentist", marketId: "m1", source: "import", address: "12 King St, Springfield, IL 62701",
    neighborhood: "Old Town", rating: 3.9, reviewCount: 12, website: "http://www.acme.ca/", site: { ok: true, https: false },
    contactName: "Dr. Anne Roy", contactRole: "Owner",
  };
  const peer = (id: string, reviewCount: unknown, more: object = {}) => ({ id, name: id, category: "dentist", marketId: "m1", reviewCount, ...more });
  const all = [business, peer("a", 10), peer("b", 48), peer("c", 60), peer("d", 200), peer("e", "many"), peer("f", 1000, { category: "cafe" }), peer("g", 5000, { marketId: "m2" })];

  test("from the record, the other businesses of its market and category, and its site", () => {
    const { values, links } = businessValues({ business, all });
    expect(values).toEqual({
      first_name: "Anne", contact_name: "Dr. Anne Roy", contact_role: "Owner", business_name: "Acme Dental", category: "Dentist",
      category_plural: "Dentists", neighborhood: "Old Town", city: "Springfield", rating: "3.9", review_count: "12",
      local_median_reviews: "54", website: "acme.ca",
    });
    expect(links).toEqual({ website: "http://www.acme.ca/" });
  });

  test("an odd number of peers, none, and a site that answers over HTTPS", () => {
    const odd = businessValues({ business: { ...business, site: { ok: true, https: true } }, all: all.slice(0, 4) });
    expect(odd.values.local_median_reviews).toBe("48");
    expect(odd.links.website).toBe("https://www.acme.ca/");
    expect(businessValues({ business, all: [business] }).values.local_median_reviews).toBe("");
  });

  test("a sparse record leaves fields empty rather than wrong", () => {
    const { values, links } = businessValues({ business: { id: "x", name: "X", website: "javascript:alert(1)", rating: "5", reviewCount: -1 }, all: [] });
    expect(values).toMatchObject({ first_name: "", category: "", city: "", rating: "", review_count: "", website: "javascript:alert(1)" });
    expect(links).toEqual({});
  });

  test.each<[string, boolean, string | undefined]>([
    ["acme.ca", false, "https://acme.ca/"],
    ["acme.ca", true, "http://acme.ca/"],
    ["http://acme.ca/book", false, "https://acme.ca/book"],
    ["acme.ca:8080/x", false, "https://acme.ca:8080/x"],
    ["javascript:alert(1)", false, undefined],
    ["mailto:a@acme.ca", false, undefined],
    ["data:text/html,<script>x</script>", false, undefined],
    ["ftp://acme.ca", false, undefined],
    ["", false, undefined],
  ])("link form of %j (http only: %s)", (website, httpOnly, link) => {
    expect(websiteLink(website, httpOnly)).toBe(link);
  });

  test.each([["12 King St, Springfield, IL 62701", "Springfield"], ["Springfield, IL", "Springfield"], ["Springfield", ""], [42, ""]])("city of %j", (address, city) => {
    expect(cityOf(address)).toBe(city);
  });

  test("the sender's first name drops a title", () => {
    expect(senderValues({ senderName: "Mme Claire Dubois", agencyName: "Dubois & Co", email: "c@dubois.fr", now: 0 })).toMatchObject({ sender_first_name: "Claire", sender_name: "Mme Claire Dubois" });
  });
});

test("the fields and their groups have French labels", () => {
  const labels = [...FIELD_GROUPS.map((g) => g.label), ...Object.values(MERGE_FIELDS).flat().map((f) => f.label)];
  expect(labels.filter((l) => !(l in FR))).toEqual([]);
});
