// Signatures of the code a site is made of and where it runs: libraries,
// fonts, embedded media, hosting and the web server.

import { row, V, type TechSignature } from "./tech-signature.ts";

const re = (source: string, flags = "i") => new RegExp(source, flags);

export const LIBRARIES: readonly TechSignature[] = [
  row("jQuery", "library", {
    script: /jquery[.-]\d|jquery(?:\.min)?\.js/i, html: /jquery[.-]\d[\d.]{0,20}(?:\.min)?\.js|jquery(?:\.min)?\.js/i,
    version: [re(`jquery-${V}(?:\\.slim)?(?:\\.min)?\\.js`), re(`jquery(?:\\.min)?\\.js\\?ver=${V}`), re(`jquery/${V}/`), re(`jQuery v${V}`, "")],
  }),
  row("React", "library", {
    script: /react(?:-dom)?(?:\.production)?(?:\.min)?\.js|\/react(?:-dom)?@/i, html: /data-reactroot|react-dom(?:\.production)?(?:\.min)?\.js/i,
    version: [re(`react(?:-dom)?@${V}`)],
  }),
  row("Next.js", "library", {
    headers: { "x-powered-by": /Next\.js/i }, script: /\/_next\/static\//, html: /__NEXT_DATA__|\/_next\/static\//,
    version: [re(`Next\\.js ?${V}`)],
  }),
  row("Nuxt", "library", { headers: { "x-powered-by": /Nuxt/i }, script: /\/_nuxt\//, html: /__NUXT__|\/_nuxt\/|data-n-head/ }),
  row("Vue.js", "library", {
    script: /vue(?:\.runtime)?(?:\.global)?(?:\.prod)?(?:\.min)?\.js|\/vue@/i, html: /data-v-[0-9a-f]{8}|\bv-cloak\b|data-v-app/,
    version: [re(`vue@${V}`)],
  }),
  row("Angular", "library", { script: /angular(?:\.min)?\.js/i, html: /ng-version="|\bng-app=|\bng-controller=/, version: [re(`ng-version="${V}`)] }),
  row("Gatsby", "library", { generator: /^Gatsby/i, html: /id="___gatsby"|gatsby-image-wrapper/, version: [re(`Gatsby ${V}`)] }),
  row("Svelte", "library", { script: /\/_app\/immutable\//, html: /\bsvelte-[a-z0-9]{5,8}\b|__sveltekit_/ }),
  row("Astro", "library", { generator: /^Astro/i, html: /<astro-island|data-astro-cid-|\/_astro\//, version: [re(`Astro v?${V}`)] }),
  row("Bootstrap", "library", {
    script: /bootstrap(?:\.bundle)?(?:\.min)?\.js/i, html: /bootstrap(?:\.min)?\.css/i, css: /Bootstrap v\d/,
    version: [re(`Bootstrap v${V}`, ""), re(`bootstrap@${V}`), re(`bootstrap/${V}/`)],
  }),
  row("Tailwind CSS", "library", {
    script: /cdn\.tailwindcss\.com/i, html: /cdn\.tailwindcss\.com/i, css: /tailwindcss v\d|--tw-(?:ring|shadow|translate)/,
    version: [re(`tailwindcss v${V}`)],
  }),
  row("GSAP", "library", { script: /gsap(?:\.min)?\.js|TweenMax|greensock/i, html: /gsap(?:\.min)?\.js|greensock/i, version: [re(`gsap@${V}`), re(`gsap/${V}/`)] }),
  row("Modernizr", "library", { script: /modernizr/i, html: /modernizr/i, version: [re(`modernizr[.-]${V}`)] }),
];

export const FONTS_AND_MEDIA: readonly TechSignature[] = [
  row("Font Awesome", "fonts", {
    script: /kit\.fontawesome\.com|font-?awesome/i, html: /font-?awesome|kit\.fontawesome\.com/i, css: /Font Awesome/,
    version: [re(`Font Awesome (?:Free |Pro )?${V}`), re(`font-awesome/${V}/`), re(`fontawesome-free@${V}`)],
  }),
  row("Google Fonts", "fonts", { html: /fonts\.googleapis\.com|fonts\.gstatic\.com/i, css: /fonts\.gstatic\.com/i }),
  row("Adobe Fonts", "fonts", { script: /use\.typekit\.net/i, html: /use\.typekit\.net|p\.typekit\.net/i, css: /use\.typekit\.net/i }),
  row("Google Maps", "media", { script: /maps\.googleapis\.com\/maps\/api\/js/i, html: /google\.[a-z.]{2,6}\/maps\/embed|maps\.googleapis\.com|maps\.google\.[a-z.]{2,6}/i }),
  row("YouTube", "media", { script: /youtube\.com\/iframe_api/i, html: /youtube(?:-nocookie)?\.com\/embed\//i }),
  row("Vimeo", "media", { script: /player\.vimeo\.com\/api/i, html: /player\.vimeo\.com\/video/i }),
];

export const HOSTING: readonly TechSignature[] = [
  row("Cloudflare", "hosting", { headers: { server: /^cloudflare$/i, "cf-ray": /./, "cf-cache-status": /./ }, cookie: /^__cf_bm$|^__cfruid$/ }),
  row("Vercel", "hosting", { headers: { server: /Vercel/i, "x-vercel-id": /./ } }),
  row("Netlify", "hosting", { headers: { server: /Netlify/i, "x-nf-request-id": /./ } }),
  row("GitHub Pages", "hosting", { headers: { server: /GitHub\.com/i, "x-github-request-id": /./ } }),
  row("Amazon CloudFront", "hosting", { headers: { via: /CloudFront/i, "x-amz-cf-id": /./, "x-cache": /cloudfront/i } }),
  row("Fastly", "hosting", { headers: { "x-served-by": /^cache-/i, via: /fastly/i } }),
  row("Varnish", "hosting", { headers: { "x-varnish": /./, via: /varnish/i } }),
  row("WP Engine", "hosting", { headers: { "x-powered-by": /WP Engine/i }, html: /wpenginepowered\.com/i }),
  row("Google Cloud", "hosting", { headers: { server: /^Google Frontend$/i, via: /\bgoogle\b/i } }),
];

export const SERVERS: readonly TechSignature[] = [
  row("LiteSpeed", "server", { headers: { server: /LiteSpeed/i, "x-litespeed-cache": /./, "x-turbo-charged-by": /LiteSpeed/i }, version: [re(`LiteSpeed/${V}`)] }),
  row("nginx", "server", { headers: { server: /nginx/i }, version: [re(`nginx/${V}`)] }),
  row("OpenResty", "server", { headers: { server: /openresty/i }, version: [re(`openresty/${V}`)] }),
  row("Apache", "server", { headers: { server: /Apache/i }, version: [re(`Apache/${V}`)] }),
  row("Microsoft IIS", "server", { headers: { server: /Microsoft-IIS/i }, version: [re(`Microsoft-IIS/${V}`)] }),
  row("Caddy", "server", { headers: { server: /Caddy/i } }),
  row("PHP", "server", { headers: { "x-powered-by": /PHP/i, server: /PHP\/\d/i }, cookie: /^PHPSESSID$/, version: [re(`PHP/${V}`)] }),
  row("ASP.NET", "server", { headers: { "x-powered-by": /ASP\.NET/i }, cookie: /^ASP\.NET_SessionId$|^\.ASPXAUTH$/i, html: /__VIEWSTATE/ }),
  row("Express", "server", { headers: { "x-powered-by": /^Express$/i } }),
];
