// Every fixed number, list and expression of opportunity scoring, in one
// frozen table, so a change of policy is a change here and nowhere else.

function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value as object)) deepFreeze(v);
  }
  return value;
}

export const FACTOR_KEYS = ["reviews", "reputation", "seo", "website", "profile", "momentum", "sentiment", "pressure", "demand"] as const;
export type FactorKey = (typeof FACTOR_KEYS)[number];

export const PRESET_NAMES = ["balanced", "seo", "reputation", "web"] as const;
export type PresetName = (typeof PRESET_NAMES)[number];
export type Preset = PresetName | "custom";

export type CategoryId = string;

export const SCORING = deepFreeze({
  factors: [
    { key: "reviews", label: "Review volume gap", description: "Fewer reviews than the local median for the category.", kind: "measured" },
    { key: "reputation", label: "Rating gap", description: "Star rating below the local average.", kind: "measured" },
    { key: "seo", label: "Local SEO visibility", description: "Missing from the map pack, ranking for few local keywords.", kind: "measured" },
    { key: "website", label: "Website quality", description: "No site, slow mobile load, no HTTPS or online booking.", kind: "measured" },
    { key: "profile", label: "Business profile", description: "Unclaimed or incomplete listing, few photos and posts.", kind: "measured" },
    { key: "momentum", label: "Review momentum", description: "Few new reviews per month.", kind: "measured" },
    { key: "sentiment", label: "Reputation themes", description: "Recurring complaints found in review text.", kind: "ai" },
    { key: "pressure", label: "Competitive pressure", description: "Stronger competitors close by.", kind: "measured" },
    { key: "demand", label: "Area demand", description: "Residents and foot traffic around the business.", kind: "estimate" },
  ] as ReadonlyArray<{ key: FactorKey; label: string; description: string; kind: "measured" | "ai" | "estimate" }>,

  presets: {
    balanced: {
      label: "Balanced",
      description: "Weighs reputation, visibility and web presence evenly. A good default for full-service agencies.",
      weights: { reviews: 1.2, reputation: 1, seo: 1.2, website: 1, profile: 0.8, momentum: 0.6, sentiment: 0.7, pressure: 0.6, demand: 0.9 },
    },
    seo: {
      label: "Local SEO",
      description: "Prioritises businesses that are invisible in local search and on the map.",
      weights: { reviews: 0.8, reputation: 0.4, seo: 2, website: 0.8, profile: 1.6, momentum: 0.4, sentiment: 0.3, pressure: 0.9, demand: 0.8 },
    },
    reputation: {
      label: "Reputation",
      description: "Surfaces businesses with weak ratings, few reviews and recurring complaints.",
      weights: { reviews: 1.8, reputation: 1.8, seo: 0.4, website: 0.3, profile: 0.6, momentum: 1.2, sentiment: 1.5, pressure: 0.5, demand: 0.6 },
    },
    web: {
      label: "Web design",
      description: "Finds businesses with no website, slow mobile sites or no online booking.",
      weights: { reviews: 0.5, reputation: 0.3, seo: 0.9, website: 2.2, profile: 0.6, momentum: 0.3, sentiment: 0.3, pressure: 0.5, demand: 1 },
    },
  } as Readonly<Record<PresetName, { label: string; description: string; weights: Readonly<Record<FactorKey, number>> }>>,
  custom: { label: "Custom", description: "Your own weights. Pick a preset to start over." },

  settings: {
    defaultPreset: "balanced" as PresetName,
    highAt: 60,
    mediumAt: 40,
    weightMin: 0,
    weightMax: 3,
    weightStep: 0.1,
    highSlider: { min: 40, max: 90 },
    mediumSlider: { min: 15, max: 70 },
    /** Thresholds keep this gap and stay inside [floor, ceiling]. */
    thresholdGap: 5,
    thresholdFloor: 5,
    thresholdCeiling: 95,
  },

  /** Web importance, booking category, typical review count of sample data. */
  categories: {
    dentist: { web: 1, booking: true, typicalReviews: 140 },
    chiro: { web: 1, booking: true, typicalReviews: 85 },
    law: { web: 1, booking: false, typicalReviews: 40 },
    realestate: { web: 1, booking: false, typicalReviews: 55 },
    hotel: { web: 1, booking: false, typicalReviews: 620 },
    clinic: { web: 0.95, booking: true, typicalReviews: 90 },
    vet: { web: 0.95, booking: true, typicalReviews: 160 },
    spa: { web: 0.95, booking: true, typicalReviews: 120 },
    salon: { web: 0.95, booking: true, typicalReviews: 150 },
    gym: { web: 0.95, booking: true, typicalReviews: 180 },
    plumber: { web: 0.95, booking: true, typicalReviews: 70 },
    hvac: { web: 0.95, booking: true, typicalReviews: 80 },
    roofing: { web: 0.95, booking: false, typicalReviews: 45 },
    auto: { web: 0.9, booking: true, typicalReviews: 110 },
    restaurant: { web: 0.9, booking: true, typicalReviews: 420 },
    cafe: { web: 0.85, booking: false, typicalReviews: 260 },
    retail: { web: 0.85, booking: false, typicalReviews: 75 },
    bakery: { web: 0.8, booking: false, typicalReviews: 230 },
  } as Readonly<Record<string, { web: number; booking: boolean; typicalReviews: number }>>,
  otherCategory: { web: 0.9, booking: false, typicalReviews: null as number | null },

  web: 1.33,
  chain: { brand: 0.55, sameName: 0.75 },
  noSite: 0.85,
  socialOnly: 0.75,
  presence: { base: 0.1, phone: 0.26, hours: 0.25, address: 0.18, contact: 0.1, socialPage: 0.95, max: 0.95 },
  googlePresence: 0.9,
  avgSite: { booking: 0.63, other: 0.58 },
  listing: { hours: 0.035, phone: 0.035, address: 0.02 },
  googleListing: { hours: 0.08, phone: 0.08, address: 0.02 },
  reputation: {
    rating: { weight: 0.3, good: 4.6, span: 1.2, trust: 6, typical: 0.25, fewReviews: 5 },
    reviews: { weight: 0.25, half: 25, shape: 1.1, few: 0.5 },
  },
  reputationBase: { reviews: 1.2, reputation: 1 },
  quality: {
    https: 0.6, mobile: 0.7, speed: 0.7, meta: 0.25, freshness: 0.4, stack: 0.25, booking: 0.25,
    conversion: 0.3, social: 0.07, email: 0.22, analytics: 0.15, access: 0.07, audit: 0.22,
  },
  typical: {
    https: 0.1, mobile: 0.1, speed: 0.5, meta: 0.3, freshness: 0.25, stack: 0.12, booking: 0.5,
    conversion: 0.4, social: 0.3, email: 0.4, analytics: 0.35, access: 0.3, audit: 0,
  },
  pagespeed: { good: 85, span: 60 },
  loadTimeTrust: 0.4,
  typicalDown: 0.12,
  /** A site that is down needs a new one almost as much as a business with none. */
  downNeed: 0.95,
  /** Without a reachability verdict only this share of the live evidence can be known. */
  unverifiedCoverage: 0.85,
  curve: { scale: 1, shape: 2.25 },
  confidence: { high: 0.75, medium: 0.4 },
  coverageFloor: 1e-9,

  verdicts: {
    placeholder: { value: 0.95, strength: 0.85, titleChars: 50 },
    dns: { value: 1, strength: 1 },
    refused: { value: 0.95, strength: 0.9 },
    http401: { value: 0.6, strength: 0.5 },
    http404: { value: 0.95, strength: 0.9 },
    http500: { value: 0.9, strength: 0.7 },
    httpOther: { value: 0.85, strength: 0.7 },
    broken: { value: 0.9, strength: 0.9 },
    invalidUrl: { value: 0.85, strength: 0.9 },
    timeout: { value: 0.95, strength: 0.4 },
    /** Statuses that say the checker was turned away, not that the site is down. */
    noVerdictStatuses: [403, 429],
    goneStatuses: [404, 410],
    auditDomainDead: { value: 1, strength: 0.95 },
    auditSiteDown: { value: 0.95, strength: 0.85 },
    auditUnreachable: { value: 0.9, strength: 0.5 },
  },

  https: { valid: 0, invalidCert: 1, none: 0.9 },
  mobile: { none: 1, viewport: 0, sectionStrength: 0.95, factStrength: 0.9 },
  speed: {
    blend: { performance: 0.65, lcp: 0.35 },
    lcp: { good: 2500, span: 4000 },
    field: { FAST: 0.05, AVERAGE: 0.5, SLOW: 0.95 } as Readonly<Record<string, number>>,
    fieldShare: 0.5,
    /** The homepage check fetched twice when the certificate failed, so its time is discounted. */
    invalidCertFactor: 0.55,
    slowMs: 2200,
    slowShape: 3.5,
    heavyKb: 400,
    heavySpanKb: 1600,
    heavyShare: 0.5,
  },
  meta: {
    noTitle: 1, genericTitle: 0.75, shortTitle: 0.35, longTitle: 0.3, shortChars: 12, longChars: 70,
    noDescription: 1, titleShare: 0.35, sectionShare: 0.65, pagespeedGood: 95, pagespeedSpan: 45, checkStrength: 0.85,
    generic: /^(home|home ?page|accueil|page d['’]accueil|welcome|bienvenue|bienvenido|willkommen|benvenuti|bem-vindo|inicio|startseite|untitled|untitled document|sans titre|index|default|my site|my website|site title|website|site web|new site)$/i,
    genericCms: /just another wordpress site|un site utilisant wordpress|my wordpress blog/i,
  },
  freshness: { firstYear: 1990, graceYears: 1, spanYears: 4, copyrightShare: 0.3, archiveShare: 0.7, yearDays: 365.25, copyrightStrength: 0.75, oldFooterYears: 2 },
  stack: {
    flags: { old_php: 1, old_wordpress: 0.75, old_jquery: 0.35 } as Readonly<Record<string, number>>,
    needStrength: 0.8, currentStrength: 0.6, builderStrength: 0.7,
    versioned: [
      { name: "WordPress", pattern: /\bwordpress\b\s*v?(\d+(?:\.\d+)*)?/i, rules: [[5, 1], [6, 0.6]] as Array<[number, number]> },
      { name: "Joomla", pattern: /\bjoomla!?\s*v?(\d+(?:\.\d+)*)?/i, rules: [[5, 0.9]] as Array<[number, number]> },
      { name: "Drupal", pattern: /\bdrupal\b\s*v?(\d+(?:\.\d+)*)?/i, rules: [[10, 0.9]] as Array<[number, number]> },
      { name: "TYPO3", pattern: /\btypo3\b\s*(?:cms\s*)?v?(\d+(?:\.\d+)*)?/i, rules: [[12, 0.8]] as Array<[number, number]> },
    ],
    discontinued: [
      "Microsoft FrontPage", "FrontPage", "iWeb", "Adobe GoLive", "GoLive", "NetObjects", "Microsoft Word", "Microsoft Publisher",
      "Microsoft Excel", "WebPlus", "Homestead", "Yahoo SiteBuilder", "Dreamweaver", "Namo WebEditor", "Web Easy",
    ],
    current: [
      "Wix", "Squarespace", "Webflow", "Shopify", "Framer", "Duda", "Weebly", "Jimdo", "HubSpot", "Ghost", "Hugo", "Gatsby", "Next.js",
      "Astro", "Elementor", "Divi", "GoDaddy", "Webnode", "Site123", "Zyro", "Hostinger", "Strikingly", "Showit", "Carrd", "Google Sites",
    ],
  },
  booking: { found: 0, none: 1, noneStrength: 0.8 },
  social: { found: 0, none: 0.8, noneStrength: 0.6 },
  email: {
    noMx: 1, maxPoints: 4, freeMail: 0.9, freeMailStrength: 0.8,
    /** Consumer webmail services and large national internet providers. */
    freeMailDomains: [
      "gmail.com", "googlemail.com", "yahoo.com", "yahoo.co.uk", "yahoo.fr", "ymail.com", "hotmail.com", "hotmail.co.uk", "hotmail.fr",
      "outlook.com", "outlook.fr", "live.com", "live.fr", "msn.com", "aol.com", "icloud.com", "me.com", "mac.com", "gmx.com", "gmx.de",
      "gmx.net", "web.de", "t-online.de", "mail.com", "proton.me", "protonmail.com", "zoho.com", "yandex.com", "yandex.ru", "mail.ru",
      "orange.fr", "wanadoo.fr", "free.fr", "sfr.fr", "laposte.net", "libero.it", "btinternet.com", "comcast.net", "verizon.net",
      "att.net", "sbcglobal.net", "shaw.ca", "videotron.ca", "bigpond.com",
    ],
  },
  analytics: { none: 1, universalOnly: 0.8, found: 0, strength: 0.9, universalName: /universal analytics/i },
  access: { good: 90, span: 50 },
  audit: {
    severity: { high: 1, medium: 0.5, low: 0.2 } as Readonly<Record<string, number>>,
    otherSeverity: 0.2,
    span: 2.5,
    covered: [
      "no_website", "domain_dead", "site_down", "speed_unreachable", "slow_mobile", "mobile_average", "slow_desktop", "cwv_poor",
      "no_https", "no_viewport", "no_mx", "spf_plus_all", "no_dmarc", "no_spf", "spf_broken", "dmarc_weak", "stale_site", "no_booking",
      "old_platform", "old_jquery", "universal_analytics", "no_analytics", "low_seo", "low_accessibility", "old_copyright",
    ],
    sectionFindings: {
      seo: ["noindex", "robots_block", "no_title", "weak_title", "no_description", "weak_description", "no_h1", "canonical_other", "no_local_schema", "no_sitemap", "no_social_preview"],
      security: ["cert_invalid", "cert_expiring", "no_https_redirect", "mixed_content", "no_hsts"],
      mobile: ["small_text"],
      accessibility: ["no_lang", "images_no_alt", "low_contrast"],
      conversion: ["no_click_to_call", "no_phone_on_site", "no_contact_form", "no_online_ordering", "no_map", "no_social_links"],
    } as Readonly<Record<string, readonly string[]>>,
    mismatch: ["phone_mismatch", "address_mismatch"],
  },
  /** Shown names of social networks; others are shown as they are. */
  networks: { facebook: "Facebook", instagram: "Instagram", tiktok: "TikTok", x: "X", twitter: "X", youtube: "YouTube", linkedin: "LinkedIn", pinterest: "Pinterest", yelp: "Yelp", tripadvisor: "Tripadvisor" } as Readonly<Record<string, string>>,

  placeholder:
    /(?:^|[^\p{L}\d])(coming soon|under construction|(?:site|website) (?:is )?(?:en |em |in |under )?(?:construction|constru[cç][aã]o|costruzione)|sitio en construcci[oó]n|bient[oô]t (?:disponible|en ligne)|pr[oó]ximamente|demn[aä]chst online|domain (?:name )?(?:is )?(?:for sale|parked)|this domain (?:is|may be) for sale|buy this domain|parked (?:free|domain)|domain parking|account (?:has been )?suspended|(?:site|website) (?:is )?(?:suspended|expired)|default web ?site page|welcome to nginx|apache2? (?:ubuntu |debian )?default page|test page for the apache|it works!|index of \/|future home of)(?![\p{L}\d])/iu,

  sample: {
    /** Explanations look at this many of the highest-scoring factors, with a value above `phraseAbove`. */
    phraseRows: 4,
    phraseAbove: 0.45,
    strongDemand: 0.6,
    reviewsMedianFactor: 1.4,
    noRating: 0.7,
    peerRating: 4.3,
    ratingMargin: 0.25,
    ratingSpan: 1.2,
    seoShare: 0.75,
    notInMapPack: 0.25,
    speedShare: 0.5,
    notMobileFriendly: 0.22,
    noHttps: 0.1,
    noBooking: 0.2,
    unclaimed: 1,
    completenessShare: 0.7,
    fewPhotos: 10,
    fewPhotosPenalty: 0.2,
    noPosts: 0.1,
    momentumPerMonth: 10,
    sentimentShare: 1.5,
    perComplaint: 0.12,
    pressureMargin: 8,
    pressureMetres: 800,
    pressureCount: 5,
    demandBase: 0.25,
    demandShare: 0.75,
    threat: { rating: 0.32, ratingFloor: 3.2, ratingSpan: 1.7, reviews: 0.33, reviewsFactor: 2.2, seo: 0.22, profile: 0.13, unclaimedProfile: 0.1 },
  },
  dayMs: 86_400_000,
});

export type CategoryInfo = { web: number; booking: boolean; typicalReviews: number | null };

export function categoryInfo(category: unknown): CategoryInfo {
  return (typeof category === "string" && Object.hasOwn(SCORING.categories, category) ? SCORING.categories[category] : undefined) ?? SCORING.otherCategory;
}
