import { describe, expect, test } from "vitest";
import { copyrightYear, isOldCopyright, visibleText } from "../../src/audit/checks/copyright.ts";
import { pageTags, sourceInput, type SourceInput } from "../../src/audit/checks/page-source.ts";
import { detectTechnologies } from "../../src/audit/checks/tech-detect.ts";
import { builderFromGenerator, techFromFacts, techFromSource } from "../../src/audit/checks/tech-record.ts";
import { TECHNOLOGIES } from "../../src/audit/checks/tech-table.ts";
import type { TechCategory } from "../../src/audit/checks/tech-signature.ts";
import { compareVersions } from "../../src/audit/checks/versions.ts";
import type { SiteFacts } from "../../src/scan/records.ts";

const YEAR = 2026;

function source(fields: Partial<SourceInput>): SourceInput {
  return { html: "", headers: [], cookies: [], css: [], https: true, ...fields };
}
const html = (markup: string) => source({ html: `<html><head><meta name="viewport" content="width=device-width"></head><body>${markup}</body></html>` });
const script = (src: string) => html(`<script src="${src}"></script>`);
const header = (name: string, value: string) => source({ headers: [[name, value]] });
const cookie = (name: string) => source({ cookies: [name] });
const generator = (content: string) => html(`<meta name="generator" content="${content}">`);
const css = (text: string) => source({ css: [text] });

/** The technologies by category, named exactly so. */
const EXPECTED: Record<TechCategory, string[]> = {
  builder: ["WordPress", "Wix", "Squarespace", "Shopify", "Webflow", "GoDaddy Website Builder", "Weebly / Square Online", "Duda", "Joomla", "Drupal",
    "Ghost", "HubSpot CMS", "Framer", "Carrd", "Jimdo", "Strikingly", "Hostinger Website Builder", "SITE123", "Elementor", "Divi", "WPBakery", "Beaver Builder"],
  ecommerce: ["WooCommerce", "BigCommerce", "PrestaShop", "Magento", "Ecwid", "Lightspeed eCom", "Stripe", "PayPal"],
  booking: ["Calendly", "Acuity Scheduling", "Square Appointments", "Jane App", "Mindbody", "Vagaro", "Booksy", "Fresha", "SimplyBook", "Setmore",
    "Phorest", "Timely", "Zenoti", "GlossGenius", "Cliniko", "Practice Better", "NexHealth", "Zocdoc", "OpenTable", "Resy", "Tock", "Libro",
    "Housecall Pro", "Jobber", "ServiceTitan", "Microsoft Bookings"],
  analytics: ["Google Analytics 4", "Universal Analytics", "Google Tag Manager", "Hotjar", "Microsoft Clarity", "Matomo", "Plausible"],
  marketing: ["Yoast SEO", "Rank Math", "Google Ads", "Meta Pixel", "Microsoft Advertising", "TikTok Pixel", "LinkedIn Insight Tag", "HubSpot",
    "Mailchimp", "Klaviyo", "Constant Contact", "Intercom", "Drift", "Tawk.to", "Zendesk", "LiveChat", "Crisp", "Tidio", "Podium", "Birdeye",
    "Elfsight", "Trustindex"],
  security: ["reCAPTCHA", "hCaptcha", "Cloudflare Turnstile", "Cookiebot", "OneTrust", "CookieYes", "Termly", "Complianz", "Osano"],
  library: ["jQuery", "React", "Next.js", "Nuxt", "Vue.js", "Angular", "Gatsby", "Svelte", "Astro", "Bootstrap", "Tailwind CSS", "GSAP", "Modernizr"],
  fonts: ["Font Awesome", "Google Fonts", "Adobe Fonts"],
  media: ["Google Maps", "YouTube", "Vimeo"],
  hosting: ["Cloudflare", "Vercel", "Netlify", "GitHub Pages", "Amazon CloudFront", "Fastly", "Varnish", "WP Engine", "Google Cloud"],
  server: ["LiteSpeed", "nginx", "OpenResty", "Apache", "Microsoft IIS", "Caddy", "PHP", "ASP.NET", "Express"],
};

test("the table holds exactly the technologies of each category, each once", () => {
  const byCategory: Record<string, string[]> = {};
  for (const t of TECHNOLOGIES) (byCategory[t.category] ??= []).push(t.name);
  expect(byCategory).toEqual(EXPECTED);
});

/** A group that repeats and holds a repetition itself backtracks without bound on a crafted page. */
function nestedQuantifier(source: string): boolean {
  const stack: boolean[] = [];
  let inner = false;
  for (let i = 0; i < source.length; i++) {
    const c = source[i]!;
    if (c === "\\") {
      i++;
      continue;
    }
    if (c === "[") {
      while (i < source.length && source[i] !== "]") i += source[i] === "\\" ? 2 : 1;
      continue;
    }
    if (c === "(") {
      stack.push(inner);
      inner = false;
    } else if (c === ")") {
      const next = source[i + 1];
      const repeats = next === "*" || next === "+" || (next === "{" && !/^\{\d+\}/.test(source.slice(i + 1)));
      if (repeats && inner) return true;
      inner = stack.pop()! || inner;
    } else if (c === "*" || c === "+" || c === "{") {
      inner = true;
    }
  }
  return false;
}

test.each([
  ["(a+)+", true], ["(?:\\.\\d+)+", true], ["(a|b)*", false], ["(\\d[\\d.]*)", false], ["(?:x\\s*)?", false], ["(a{1,3}){2}", false], ["[(+)]+", false],
])("nested repetition in %s: %s", (source, nested) => {
  expect(nestedQuantifier(source)).toBe(nested);
});

test("no signature pattern repeats a group that repeats", () => {
  const bad: string[] = [];
  for (const t of TECHNOLOGIES) {
    const patterns = [t.generator, t.script, t.html, t.cookie, t.css, ...Object.values(t.headers ?? {}), ...(t.version ?? [])];
    for (const p of patterns) if (p && nestedQuantifier(p.source)) bad.push(`${t.name}: ${p.source}`);
  }
  expect(bad).toEqual([]);
});

/** One small page (or header, cookie, stylesheet) per row that shows it. */
const FIXTURES: Array<[string, SourceInput]> = [
  ["WordPress", generator("WordPress 6.4.2")],
  ["Wix", header("x-wix-request-id", "1700.abc")],
  ["Squarespace", html(`<script>Static.SQUARESPACE_CONTEXT = {};</script>`)],
  ["Shopify", cookie("_shopify_y")],
  ["Webflow", html(`<html data-wf-page="64a" data-wf-site="64b">`)],
  ["GoDaddy Website Builder", generator("Starfield Technologies; GoDaddy Website Builder 8.0.0000")],
  ["Weebly / Square Online", script("https://cdn2.editmysite.com/js/site/main.js")],
  ["Duda", html(`<img src="https://irp.cdn-website.com/abc/dms3rep/multi/hero.jpg">`)],
  ["Joomla", generator("Joomla! - Open Source Content Management")],
  ["Drupal", header("x-drupal-cache", "HIT")],
  ["Ghost", generator("Ghost 5.75")],
  ["HubSpot CMS", html(`<link href="https://www.hubspotusercontent.net/theme.css">`)],
  ["Framer", html(`<div data-framer-name="Hero"></div>`)],
  ["Carrd", html(`<a href="https://carrd.co/build">Made with Carrd</a>`)],
  ["Jimdo", script("https://assets.jimstatic.com/web.js")],
  ["Strikingly", script("https://static-assets.strikinglycdn.com/app.js")],
  ["Hostinger Website Builder", html(`<img src="https://assets.zyrosite.com/logo.png">`)],
  ["SITE123", html(`<a href="https://www.site123.me">SITE123</a>`)],
  ["Elementor", html(`<div class="elementor-kit-7"></div>`)],
  ["Divi", html(`<div class="et_pb_section"></div>`)],
  ["WPBakery", html(`<div class="vc_row wpb_row"></div>`)],
  ["Beaver Builder", html(`<div class="fl-builder-content"></div>`)],
  ["WooCommerce", cookie("woocommerce_items_in_cart")],
  ["BigCommerce", script("https://cdn11.bigcommerce.com/s-abc/theme.js")],
  ["PrestaShop", cookie("PrestaShop-a1b2")],
  ["Magento", html(`<script type="text/x-magento-init">{}</script>`)],
  ["Ecwid", script("https://app.ecwid.com/script.js?123")],
  ["Lightspeed eCom", html(`<img src="https://cdn.webshopapp.com/shops/1/logo.png">`)],
  ["Stripe", script("https://js.stripe.com/v3/")],
  ["PayPal", script("https://www.paypal.com/sdk/js?client-id=x")],
  ["Calendly", html(`<a href="https://calendly.com/dr-smile/visit">Book</a>`)],
  ["Acuity Scheduling", html(`<iframe src="https://app.acuityscheduling.com/schedule.php?owner=1"></iframe>`)],
  ["Square Appointments", html(`<a href="https://squareup.com/appointments/book/abc">Book</a>`)],
  ["Jane App", html(`<a href="https://clinic.janeapp.com/">Book</a>`)],
  ["Mindbody", html(`<script src="https://widgets.mindbodyonline.com/javascripts/healcode.js"></script>`)],
  ["Vagaro", html(`<a href="https://www.vagaro.com/salon">Book</a>`)],
  ["Booksy", html(`<a href="https://booksy.com/en-us/123">Book</a>`)],
  ["Fresha", html(`<a href="https://www.fresha.com/a/salon">Book</a>`)],
  ["SimplyBook", html(`<a href="https://salon.simplybook.me/v2/">Book</a>`)],
  ["Setmore", html(`<a href="https://booking.setmore.com/scheduleappointment/abc">Book</a>`)],
  ["Phorest", html(`<a href="https://www.phorest.com/salon/book">Book</a>`)],
  ["Timely", html(`<a href="https://bookings.gettimely.com/salon/book">Book</a>`)],
  ["Zenoti", html(`<a href="https://spa.zenoti.com/webstoreNew">Book</a>`)],
  ["GlossGenius", html(`<a href="https://studio.glossgenius.com/">Book</a>`)],
  ["Cliniko", html(`<a href="https://physio.au1.cliniko.com/bookings">Book</a>`)],
  ["Practice Better", html(`<a href="https://wellness.practicebetter.io/#/book">Book</a>`)],
  ["NexHealth", html(`<a href="https://app.nexhealth.com/appt/dental">Book</a>`)],
  ["Zocdoc", html(`<a href="https://www.zocdoc.com/doctor/x">Book</a>`)],
  ["OpenTable", html(`<a href="https://www.opentable.ca/r/bistro">Reserve</a>`)],
  ["Resy", html(`<a href="https://resy.com/cities/ny/bistro">Reserve</a>`)],
  ["Tock", html(`<a href="https://www.exploretock.com/bistro">Reserve</a>`)],
  ["Libro", html(`<a href="https://www.libroreserve.com/reserve/bistro">Reserve</a>`)],
  ["Housecall Pro", html(`<a href="https://book.housecallpro.com/book/plumbing">Book</a>`)],
  ["Jobber", html(`<a href="https://clienthub.getjobber.com/booking/abc">Book</a>`)],
  ["ServiceTitan", script("https://embed.scheduler.servicetitan.com/scheduler-v1.js")],
  ["Microsoft Bookings", html(`<a href="https://outlook.office365.com/owa/calendar/Clinic@x.onmicrosoft.com/bookings/">Book</a>`)],
  ["Google Analytics 4", script("https://www.googletagmanager.com/gtag/js?id=G-ABC123XYZ")],
  ["Universal Analytics", html(`<script>ga('create', 'UA-1234567-1', 'auto');</script>`)],
  ["Google Tag Manager", script("https://www.googletagmanager.com/gtm.js?id=GTM-AB12CD")],
  ["Hotjar", cookie("_hjSessionUser_123")],
  ["Microsoft Clarity", html(`<script>(function(c,l,a,r){})(window, document, "clarity", "https://www.clarity.ms/tag/abc");</script>`)],
  ["Matomo", html(`<script>var _paq = window._paq = []; _paq.push(['trackPageView']);</script>`)],
  ["Plausible", script("https://plausible.io/js/script.js")],
  ["Yoast SEO", html(`<!-- This site is optimized with the Yoast SEO plugin v21.5 - https://yoast.com/ -->`)],
  ["Rank Math", html(`<!-- Search Engine Optimization by Rank Math - https://rankmath.com/ -->`)],
  ["Google Ads", script("https://www.googletagmanager.com/gtag/js?id=AW-123456789")],
  ["Meta Pixel", cookie("_fbp")],
  ["Microsoft Advertising", script("https://bat.bing.com/bat.js")],
  ["TikTok Pixel", html(`<script>ttq.load("https://analytics.tiktok.com/i18n/pixel/events.js")</script>`)],
  ["LinkedIn Insight Tag", html(`<script>_linkedin_partner_id = "123";</script>`)],
  ["HubSpot", script("https://js.hs-scripts.com/123.js")],
  ["Mailchimp", html(`<form action="https://shop.us5.list-manage.com/subscribe/post"></form>`)],
  ["Klaviyo", script("https://static.klaviyo.com/onsite/js/klaviyo.js?company_id=X")],
  ["Constant Contact", script("https://static.ctctcdn.com/js/signup-form-widget/current/signup-form-widget.min.js")],
  ["Intercom", cookie("intercom-id-abc")],
  ["Drift", script("https://js.driftt.com/include/123/abc.js")],
  ["Tawk.to", html(`<script>s1.src='https://embed.tawk.to/abc/default';</script>`)],
  ["Zendesk", script("https://static.zdassets.com/ekr/snippet.js?key=abc")],
  ["LiveChat", html(`<script>window.__lc = window.__lc || {}; window.__lc.license = 123;</script>`)],
  ["Crisp", html(`<script>window.CRISP_WEBSITE_ID="abc";</script>`)],
  ["Tidio", script("https://code.tidio.co/abc.js")],
  ["Podium", script("https://connect.podium.com/widget.js")],
  ["Birdeye", script("https://birdeye.com/embed/v6/123/1/456")],
  ["Elfsight", html(`<div class="elfsight-app-abc"></div>`)],
  ["Trustindex", script("https://cdn.trustindex.io/loader.js?abc")],
  ["reCAPTCHA", html(`<div class="g-recaptcha" data-sitekey="x"></div>`)],
  ["hCaptcha", html(`<div class="h-captcha" data-sitekey="x"></div>`)],
  ["Cloudflare Turnstile", html(`<div class="cf-turnstile" data-sitekey="x"></div>`)],
  ["Cookiebot", script("https://consent.cookiebot.com/uc.js")],
  ["OneTrust", cookie("OptanonConsent")],
  ["CookieYes", script("https://cdn-cookieyes.com/client_data/abc/script.js")],
  ["Termly", script("https://app.termly.io/embed.min.js")],
  ["Complianz", cookie("cmplz_banner-status")],
  ["Osano", script("https://cmp.osano.com/abc/osano.js")],
  ["jQuery", script("/js/jquery-3.7.1.min.js")],
  ["React", html(`<div id="root" data-reactroot=""></div>`)],
  ["Next.js", html(`<script id="__NEXT_DATA__" type="application/json">{}</script>`)],
  ["Nuxt", html(`<script>window.__NUXT__={}</script>`)],
  ["Vue.js", html(`<div data-v-app=""></div>`)],
  ["Angular", html(`<app-root ng-version="17.0.5"></app-root>`)],
  ["Gatsby", html(`<div id="___gatsby"></div>`)],
  ["Svelte", html(`<div class="svelte-1x2y3z4"></div>`)],
  ["Astro", html(`<astro-island uid="1"></astro-island>`)],
  ["Bootstrap", css("/*! Bootstrap v5.3.2 (https://getbootstrap.com/) */")],
  ["Tailwind CSS", css("/*! tailwindcss v3.4.1 | MIT License */")],
  ["GSAP", script("https://cdnjs.cloudflare.com/ajax/libs/gsap/3.12.2/gsap.min.js")],
  ["Modernizr", script("/js/modernizr-2.8.3.min.js")],
  ["Font Awesome", script("https://kit.fontawesome.com/abc.js")],
  ["Google Fonts", html(`<link href="https://fonts.googleapis.com/css2?family=Inter" rel="stylesheet">`)],
  ["Adobe Fonts", html(`<link rel="stylesheet" href="https://use.typekit.net/abc.css">`)],
  ["Google Maps", html(`<iframe src="https://www.google.com/maps/embed?pb=abc"></iframe>`)],
  ["YouTube", html(`<iframe src="https://www.youtube-nocookie.com/embed/abc"></iframe>`)],
  ["Vimeo", html(`<iframe src="https://player.vimeo.com/video/123"></iframe>`)],
  ["Cloudflare", header("cf-ray", "8a1b-YUL")],
  ["Vercel", header("x-vercel-id", "iad1::abc")],
  ["Netlify", header("server", "Netlify")],
  ["GitHub Pages", header("server", "GitHub.com")],
  ["Amazon CloudFront", header("via", "1.1 abc.cloudfront.net (CloudFront)")],
  ["Fastly", header("x-served-by", "cache-yul8020-YUL")],
  ["Varnish", header("x-varnish", "123 456")],
  ["WP Engine", header("x-powered-by", "WP Engine")],
  ["Google Cloud", header("server", "Google Frontend")],
  ["LiteSpeed", header("server", "LiteSpeed")],
  ["nginx", header("server", "nginx/1.24.0")],
  ["OpenResty", header("server", "openresty")],
  ["Apache", header("server", "Apache/2.4.57 (Debian)")],
  ["Microsoft IIS", header("server", "Microsoft-IIS/10.0")],
  ["Caddy", header("server", "Caddy")],
  ["PHP", header("x-powered-by", "PHP/8.2.12")],
  ["ASP.NET", cookie("ASP.NET_SessionId")],
  ["Express", header("x-powered-by", "Express")],
];

describe("one fixture per technology", () => {
  test("every row has a fixture", () => {
    expect(FIXTURES.map(([name]) => name).sort()).toEqual(TECHNOLOGIES.map((t) => t.name).sort());
  });

  test.each(FIXTURES)("%s", (name, src) => {
    expect(detectTechnologies(src).map((t) => t.name)).toContain(name);
  });

  test("a plain page shows none of them", () => {
    expect(detectTechnologies(html("<h1>Bakery</h1><p>Fresh bread every day.</p>"))).toEqual([]);
  });
});

describe("evidence and versions", () => {
  test.each<[string, SourceInput, string, string, string | null]>([
    ["generator beats the script", source({ html: `<meta name="generator" content="WordPress 5.9.3"><script src="/wp-includes/js/wp-embed.min.js?ver=6.1"></script>` }),
      "WordPress", "generator", "5.9.3"],
    ["the header before the HTML", source({ headers: [["x-powered-by", "Next.js 14.1.0"]], html: `<script id="__NEXT_DATA__"></script>` }), "Next.js", "header", "14.1.0"],
    ["the script address", script("https://code.jquery.com/jquery-1.12.4.min.js"), "jQuery", "script", "1.12.4"],
    ["a WordPress-style query version", script("/wp-includes/js/jquery/jquery.min.js?ver=3.7.1"), "jQuery", "script", "3.7.1"],
    ["a CDN folder version", script("https://ajax.googleapis.com/ajax/libs/jquery/2.2.4/jquery.min.js"), "jQuery", "script", "2.2.4"],
    ["the HTML itself for HTML evidence", html(`<app-root ng-version="17.0.5"></app-root>`), "Angular", "html", "17.0.5"],
    ["the scripts when the evidence holds none", source({ headers: [["link", "<https://a.test/wp-json/>; rel=\"https://api.w.org/\""]], html: `<script src="/wp-includes/js/wp-embed.min.js?ver=6.1.1"></script>` }),
      "WordPress", "header", "6.1.1"],
    ["a plugin's version from its script", script("/wp-content/plugins/elementor/assets/js/frontend.min.js?ver=3.18.2"), "Elementor", "script", "3.18.2"],
    ["a cookie", cookie("PHPSESSID"), "PHP", "cookie", null],
    ["a stylesheet", css("/*! Bootstrap v4.6.2 */"), "Bootstrap", "css", "4.6.2"],
    ["a header version", header("server", "nginx/1.18.0 (Ubuntu)"), "nginx", "header", "1.18.0"],
  ])("%s", (_name, src, name, evidence, version) => {
    expect(detectTechnologies(src).find((t) => t.name === name)).toMatchObject({ evidence, version });
  });

  test.each([
    ["Next.js without React lists React", html(`<script id="__NEXT_DATA__"></script>`), "React"],
    ["Gatsby without React lists React", html(`<div id="___gatsby"></div>`), "React"],
    ["Nuxt without Vue lists Vue.js", html(`<script>window.__NUXT__={}</script>`), "Vue.js"],
  ])("%s", (_name, src, implied) => {
    expect(detectTechnologies(src).find((t) => t.name === implied)).toMatchObject({ evidence: "implied", version: null });
  });

  test("React found on its own is not listed twice", () => {
    const names = detectTechnologies(html(`<script id="__NEXT_DATA__"></script><div data-reactroot></div>`)).map((t) => t.name);
    expect(names.filter((n) => n === "React")).toHaveLength(1);
  });
});

describe("flags", () => {
  const flags = (src: SourceInput) => techFromSource(src, YEAR).flags;
  const kinds = (src: SourceInput) => flags(src).map((f) => f.kind);
  const ga4 = `<script src="https://www.googletagmanager.com/gtag/js?id=G-ABC123"></script>`;

  test.each([
    ["jQuery 1.12.4 is old", `<script src="/jquery-1.12.4.min.js"></script>`, { kind: "old_jquery", version: "1.12.4" }],
    ["PHP 8.1 is old", null, { kind: "old_php", version: "8.1.27" }],
    ["WordPress 5.9 is old", `<meta name="generator" content="WordPress 5.9">`, { kind: "old_wordpress", version: "5.9" }],
  ])("%s", (_name, markup, flag) => {
    const src = markup === null ? { ...html(ga4), headers: [["x-powered-by", "PHP/8.1.27"]] as Array<[string, string]> } : html(ga4 + markup);
    expect(flags(src)).toContainEqual(flag);
  });

  test.each([
    ["jQuery 3.0", `<script src="/jquery-3.0.min.js"></script>`],
    ["WordPress 6.0", `<meta name="generator" content="WordPress 6.0">`],
    ["WordPress 6.10 (not 6.1)", `<meta name="generator" content="WordPress 6.10">`],
    ["jQuery without a version", `<script src="/js/jquery.min.js"></script>`],
  ])("%s raises nothing", (_name, markup) => {
    expect(flags(html(ga4 + markup))).toEqual([]);
  });

  test("PHP 8.2 raises nothing", () => {
    expect(kinds({ ...html(ga4), headers: [["x-powered-by", "PHP/8.2.0"]] })).toEqual([]);
  });

  test.each([
    ["no https", { ...html(ga4), https: false }, ["no_https"]],
    ["Universal Analytics alone", html(`<script>ga('create', 'UA-1234567-1')</script>`), ["universal_analytics"]],
    ["Universal Analytics beside Tag Manager", html(`<script>ga('create', 'UA-1234567-1')</script><script src="https://www.googletagmanager.com/gtm.js?id=GTM-AB12"></script>`), []],
    ["no analytics at all", html(""), ["no_analytics"]],
    ["Hotjar counts as analytics", html(`<script src="https://static.hotjar.com/c/hotjar-1.js"></script>`), []],
    ["no viewport meta", source({ html: `<html><head>${ga4}</head></html>` }), ["no_viewport"]],
    ["no HTML, no viewport flag", source({ headers: [["server", "nginx"]], cookies: ["_ga_ABC"] }), []],
    ["a copyright two years old", html(`${ga4}<footer>© 2015–2024 Bistro</footer>`), ["old_copyright"]],
    ["last year's copyright", html(`${ga4}<footer>&copy; 2025 Bistro</footer>`), []],
  ] as const)("%s", (_name, src, expected) => {
    expect(kinds(src as SourceInput)).toEqual(expected);
  });

  test("the record: first builder with its version, booking and analytics names", () => {
    const r = techFromSource(html(`<meta name="generator" content="WordPress 6.4.2"><div class="elementor-kit-3"></div>
      <a href="https://calendly.com/x">Book</a>${ga4}<footer>© 2015–2019</footer>`), YEAR);
    expect(r).toMatchObject({
      builder: "WordPress", version: "6.4.2", booking: ["Calendly"], analytics: ["Google Analytics 4"], https: true, via: "tech", copyrightYear: 2019,
      flags: [{ kind: "old_copyright", year: 2019 }],
    });
  });
});

test.each([
  ["1.12.4", "3.0", -1], ["3.0", "3.0.0", 0], ["8.1.27", "8.2", -1], ["6.10", "6.9", 1], ["5.9", "6.0", -1], ["10", "9.9.9", 1],
])("version %s against %s", (a, b, sign) => {
  expect(Math.sign(compareVersions(a, b))).toBe(sign);
});

describe("copyright year", () => {
  test.each([
    ["a range counts by its last year", "© 2015–2019", 2019],
    ["the character reference and a hyphen range", "&copy; 2010 - 2021 Bakery", 2021],
    ["numeric reference and &ndash;", "&#169; 2012&ndash;2018", 2018],
    ["the word", "Copyright 2020. All rights reserved.", 2020],
    ["the largest of several", "© 2016 Foo … Copyright 2022 Bar", 2022],
    ["before 1995 does not count", "(c) 1990", null],
    ["beyond 2100 does not count", "© 2101", null],
    ["no sign", "Since 2019", null],
    ["digits between sign and year stop it", "© 12 monkeys 2019", null],
  ])("%s", (_name, text, year) => {
    expect(copyrightYear(text)).toBe(year);
  });

  test("scripts, styles and comments are not the page's text", () => {
    const page = `<script>/*! Copyright 2024 Lib */</script><style>/* © 2023 */</style><!-- © 2022 --><p>© <b>2014</b></p><footer>© 2016</footer>`;
    expect(copyrightYear(visibleText(page))).toBe(2016);
  });

  test.each([[2024, 2026, true], [2025, 2026, false], [null, 2026, false]] as const)("%s is old in %s: %s", (year, now, old) => {
    expect(isOldCopyright(year, now)).toBe(old);
  });
});

describe("page tags", () => {
  test("generators, scripts and the viewport meta; look-alike tags are other tags", () => {
    const tags = pageTags(`<META NAME="Generator" CONTENT=" Hugo 0.120 "><metadata name="generator" content="x">
      <script src='/a.js'></script><scripts src="/no.js"><SCRIPT SRC=/b.js></SCRIPT><meta name=viewport content="width=device-width">`);
    expect(tags).toEqual({ generators: ["Hugo 0.120"], scripts: ["/a.js", "/b.js"], viewportMeta: true });
  });

  test("an unclosed tag at the end of the page", () => {
    expect(pageTags(`<p>x</p><script src="/a.js"`).scripts).toEqual(["/a.js"]);
  });

  test("the checker's record: headers as an object or as pairs, names in lower case", () => {
    expect(sourceInput({ html: "<p>", headers: { Server: "nginx" }, cookies: ["a", 1], css: null, https: true }))
      .toEqual({ html: "<p>", headers: [["server", "nginx"]], cookies: ["a"], css: [], https: true });
    expect(sourceInput({ headers: [["X-Powered-By", "PHP/8.1"]] }).headers).toEqual([["x-powered-by", "PHP/8.1"]]);
  });
});

describe("the record from the homepage facts", () => {
  const facts = (fields: Partial<SiteFacts>): SiteFacts => ({
    checkedAt: 0, url: "https://a.test/", finalUrl: "https://a.test/", ok: true, status: 200, https: true, certValid: true, responseMs: 1, bytes: 1,
    truncated: false, viewport: true, title: "", description: true, generator: "", copyrightYear: 0, booking: [], social: [], ...fields,
  });

  test.each([
    ["a sound site", facts({}), { builder: null, version: null, flags: [] }],
    ["an invalid certificate counts as no https", facts({ certValid: false }), { flags: [{ kind: "no_https" }] }],
    ["no viewport and an old copyright", facts({ viewport: false, copyrightYear: 2019 }), { flags: [{ kind: "no_viewport" }, { kind: "old_copyright", year: 2019 }] }],
    ["a generator with its version", facts({ generator: "WordPress 6.4.2", booking: ["Calendly"] }), { builder: "WordPress", version: "6.4.2", booking: ["Calendly"] }],
  ])("%s", (_name, f, expected) => {
    expect(techFromFacts(f, YEAR)).toMatchObject({ ...expected, via: "site", analytics: [] });
  });

  test("facts that did not load give nothing", () => {
    expect(techFromFacts(facts({ ok: false, error: "timeout" }), YEAR)).toBeNull();
    expect(techFromFacts(undefined, YEAR)).toBeNull();
  });

  test.each([
    ["WordPress 6.4.2", "WordPress", "6.4.2"],
    ["Wix.com Website Builder", "Wix", null],
    ["Hugo 0.120.4", "Hugo", "0.120.4"],
    ["Ghost 5.75.", "Ghost", "5.75"],
    ["  ", null, null],
  ])("generator %j", (text, builder, version) => {
    expect(builderFromGenerator(text)).toEqual({ builder, version });
  });
});
