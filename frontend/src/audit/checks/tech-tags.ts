// Signatures of the tags a site carries: analytics, marketing and chat, and
// its security and consent services.

import { row, V, type TechSignature } from "./tech-signature.ts";

export const ANALYTICS: readonly TechSignature[] = [
  row("Google Analytics 4", "analytics", {
    script: /googletagmanager\.com\/gtag\/js\?id=G-/i, html: /gtag\/js\?id=G-|['"]G-[A-Z0-9]{6,12}['"]/, cookie: /^_ga_/,
  }),
  row("Universal Analytics", "analytics", {
    script: /google-analytics\.com\/(?:analytics|ga)\.js|gtag\/js\?id=UA-/i,
    html: /google-analytics\.com\/(?:analytics|ga)\.js|['"]UA-\d{4,10}-\d{1,4}['"]/,
  }),
  row("Google Tag Manager", "analytics", { script: /googletagmanager\.com\/gtm\.js/i, html: /googletagmanager\.com\/(?:gtm\.js|ns\.html)|['"]GTM-[A-Z0-9]{4,9}['"]/ }),
  row("Hotjar", "analytics", { script: /static\.hotjar\.com/i, html: /static\.hotjar\.com|hjSettings/, cookie: /^_hj/ }),
  row("Microsoft Clarity", "analytics", { script: /clarity\.ms\/tag/i, html: /clarity\.ms\/tag/i, cookie: /^_clck$|^_clsk$/ }),
  row("Matomo", "analytics", { script: /matomo\.js|piwik\.js/i, html: /matomo\.js|piwik\.js|_paq\.push/i, cookie: /^_pk_(?:id|ses)/ }),
  row("Plausible", "analytics", { script: /plausible\.io\/js\//i, html: /plausible\.io\/js\//i }),
];

export const MARKETING: readonly TechSignature[] = [
  row("Yoast SEO", "marketing", {
    html: /Yoast SEO|yoast-schema-graph/i, version: [new RegExp(`Yoast SEO(?: Premium)? plugin v${V}`, "i")],
  }),
  row("Rank Math", "marketing", { html: /Rank Math|rank-math-/i }),
  row("Google Ads", "marketing", { script: /googleadservices\.com|gtag\/js\?id=AW-/i, html: /googleadservices\.com|['"]AW-\d{6,12}['"]/ }),
  row("Meta Pixel", "marketing", { script: /fbevents\.js/i, html: /fbevents\.js|facebook\.com\/tr\?id=/i, cookie: /^_fbp$/ }),
  row("Microsoft Advertising", "marketing", { script: /bat\.bing\.com\/bat\.js/i, html: /bat\.bing\.com/i, cookie: /^_uet[sv]id$/ }),
  row("TikTok Pixel", "marketing", { script: /analytics\.tiktok\.com/i, html: /analytics\.tiktok\.com/i, cookie: /^_ttp$/ }),
  row("LinkedIn Insight Tag", "marketing", { script: /snap\.licdn\.com/i, html: /snap\.licdn\.com|_linkedin_partner_id/i }),
  row("HubSpot", "marketing", {
    script: /js\.hs-scripts\.com|js\.hs-analytics\.net|js\.hsforms\.net/i, html: /js\.hs-scripts\.com|js\.hsforms\.net|hbspt\.forms/i,
    cookie: /^hubspotutk$|^__hstc$/,
  }),
  row("Mailchimp", "marketing", { script: /chimpstatic\.com|list-manage\.com/i, html: /list-manage\.com|chimpstatic\.com/i }),
  row("Klaviyo", "marketing", { script: /klaviyo\.com/i, html: /static\.klaviyo\.com|klaviyo\.com\/onsite/i }),
  row("Constant Contact", "marketing", { script: /ctctcdn\.com/i, html: /ctctcdn\.com|constantcontact\.com/i }),
  row("Intercom", "marketing", { script: /widget\.intercom\.io|intercomcdn\.com/i, html: /widget\.intercom\.io|intercomSettings/i, cookie: /^intercom-/ }),
  row("Drift", "marketing", { script: /js\.driftt\.com/i, html: /js\.driftt\.com/i }),
  row("Tawk.to", "marketing", { script: /embed\.tawk\.to/i, html: /embed\.tawk\.to/i }),
  row("Zendesk", "marketing", { script: /static\.zdassets\.com/i, html: /static\.zdassets\.com|ze-snippet/i }),
  row("LiveChat", "marketing", { script: /cdn\.livechatinc\.com/i, html: /cdn\.livechatinc\.com|__lc\.license/i }),
  row("Crisp", "marketing", { script: /client\.crisp\.chat/i, html: /client\.crisp\.chat|CRISP_WEBSITE_ID/i }),
  row("Tidio", "marketing", { script: /code\.tidio\.co/i, html: /code\.tidio\.co/i }),
  row("Podium", "marketing", { script: /connect\.podium\.com/i, html: /connect\.podium\.com|podium-widget/i }),
  row("Birdeye", "marketing", { script: /birdeye\.com/i, html: /birdeye\.com\/(?:embed|widget)/i }),
  row("Elfsight", "marketing", { script: /elfsight\.com|elfsightcdn\.com/i, html: /elfsight-app-|apps\.elfsight\.com/i }),
  row("Trustindex", "marketing", { script: /trustindex\.io/i, html: /trustindex\.io/i }),
];

export const SECURITY: readonly TechSignature[] = [
  row("reCAPTCHA", "security", { script: /google\.com\/recaptcha|gstatic\.com\/recaptcha|recaptcha\.net/i, html: /g-recaptcha|google\.com\/recaptcha/i }),
  row("hCaptcha", "security", { script: /hcaptcha\.com/i, html: /h-captcha|hcaptcha\.com/i }),
  row("Cloudflare Turnstile", "security", { script: /challenges\.cloudflare\.com\/turnstile/i, html: /cf-turnstile|challenges\.cloudflare\.com\/turnstile/i }),
  row("Cookiebot", "security", { script: /consent\.cookiebot\.com/i, html: /consent\.cookiebot\.com/i, cookie: /^CookieConsent$/ }),
  row("OneTrust", "security", { script: /cdn\.cookielaw\.org|optanon/i, html: /cdn\.cookielaw\.org|optanon-/i, cookie: /^OptanonConsent$/ }),
  row("CookieYes", "security", { script: /cdn-cookieyes\.com/i, html: /cdn-cookieyes\.com/i, cookie: /^cookieyes-consent$/ }),
  row("Termly", "security", { script: /app\.termly\.io/i, html: /app\.termly\.io/i }),
  row("Complianz", "security", { script: /complianz-gdpr/i, html: /complianz-gdpr|cmplz-cookiebanner/i, cookie: /^cmplz_/ }),
  row("Osano", "security", { script: /cmp\.osano\.com/i, html: /cmp\.osano\.com/i }),
];
