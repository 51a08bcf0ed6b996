// Signatures of site builders, shops and booking services. The domains are
// the services' public ones.

import { row, V, type TechSignature } from "./tech-signature.ts";

const re = (source: string, flags = "i") => new RegExp(source, flags);

export const BUILDERS: readonly TechSignature[] = [
  row("WordPress", "builder", {
    generator: /^WordPress/i, headers: { link: /\/wp-json\//i, "x-pingback": /xmlrpc\.php/i },
    script: /\/wp-(?:content|includes)\//i, html: /\/wp-(?:content|includes)\//i,
    version: [re(`WordPress ${V}`), re(`wp-(?:emoji-release|embed)\\.min\\.js\\?ver=${V}`)],
  }),
  row("Wix", "builder", {
    generator: /Wix\.com Website Builder/i, headers: { "x-wix-request-id": /./ },
    script: /static\.parastorage\.com|static\.wixstatic\.com/i, html: /static\.wixstatic\.com|static\.parastorage\.com/i,
  }),
  row("Squarespace", "builder", {
    generator: /Squarespace/i, headers: { "x-squarespace-frontend": /./, server: /Squarespace/i },
    script: /squarespace\.com/i, html: /static1\.squarespace\.com|Static\.SQUARESPACE_CONTEXT/i,
  }),
  row("Shopify", "builder", {
    headers: { "x-shopify-stage": /./, "x-shopid": /./ }, script: /cdn\.shopify\.com/i,
    html: /cdn\.shopify\.com|Shopify\.theme/i, cookie: /^_shopify_/,
  }),
  row("Webflow", "builder", {
    generator: /Webflow/i, script: /website-files\.com|webflow\.js/i, html: /data-wf-(?:page|site)=/i,
  }),
  row("GoDaddy Website Builder", "builder", {
    generator: /GoDaddy Website Builder/i, script: /img1\.wsimg\.com/i, html: /img1\.wsimg\.com|websites\.godaddy\.com/i,
  }),
  row("Weebly / Square Online", "builder", {
    generator: /Weebly/i, script: /editmysite\.com/i, html: /editmysite\.com|weebly\.com\/weebly\//i,
  }),
  row("Duda", "builder", { script: /cdn-website\.com|dmcdn\.net/i, html: /irp\.cdn-website\.com|dmcdn\.net/i }),
  row("Joomla", "builder", {
    generator: /Joomla/i, script: /\/media\/(?:jui|system)\/js\//i, html: /\/media\/(?:jui|system)\/js\/|\/components\/com_/i,
    version: [re(`Joomla!? ${V}`)],
  }),
  row("Drupal", "builder", {
    generator: /Drupal/i, headers: { "x-generator": /Drupal/i, "x-drupal-cache": /./, "x-drupal-dynamic-cache": /./ },
    script: /\/sites\/(?:all|default)\/|drupal\.js/i, html: /drupal-settings-json|\/sites\/default\/files\//i,
    cookie: /^S?SESS[0-9a-f]{32}$/, version: [re(`Drupal ${V}`)],
  }),
  row("Ghost", "builder", { generator: /^Ghost/i, script: /ghost\.io|\/ghost\//i, html: /data-ghost=|ghost-portal/i, version: [re(`Ghost ${V}`)] }),
  row("HubSpot CMS", "builder", {
    generator: /HubSpot/i, headers: { "x-hubspot-correlation-id": /./ }, script: /\/hs\/hsstatic\//i,
    html: /hs-sites\.com|\/hs\/hsstatic\/|hubspotusercontent/i,
  }),
  row("Framer", "builder", { generator: /Framer/i, script: /framerusercontent\.com|framer\.com\/m\//i, html: /framerusercontent\.com|data-framer-/i }),
  row("Carrd", "builder", { generator: /Carrd/i, html: /carrd\.co\b/i }),
  row("Jimdo", "builder", { generator: /Jimdo/i, script: /jimstatic\.com|jimcdn\.com/i, html: /jimdo\.com|jimstatic\.com|jimcdn\.com/i }),
  row("Strikingly", "builder", { generator: /Strikingly/i, script: /strikinglycdn\.com/i, html: /strikinglycdn\.com|strikingly\.com/i }),
  row("Hostinger Website Builder", "builder", {
    generator: /Hostinger Website Builder|Zyro/i, script: /zyrosite\.com/i, html: /zyrosite\.com|zyro\.com/i,
  }),
  row("SITE123", "builder", { generator: /SITE123/i, script: /f-static\.com/i, html: /site123\.me|cdn-cms\.f-static\.com/i }),
  row("Elementor", "builder", {
    generator: /Elementor/i, script: /\/plugins\/elementor(?:-pro)?\//i, html: /\/plugins\/elementor\/|elementor-kit-\d/i,
    version: [re(`Elementor ${V}`), re(`elementor/assets/[^"'\\s?]{0,120}\\?ver=${V}`)],
  }),
  row("Divi", "builder", { script: /\/themes\/Divi\//i, html: /\/themes\/Divi\/|et_pb_section/i }),
  row("WPBakery", "builder", { generator: /WPBakery/i, script: /js_composer/i, html: /js_composer|vc_row/i }),
  row("Beaver Builder", "builder", { script: /bb-plugin|fl-builder/i, html: /fl-builder-content|bb-plugin/i }),
];

export const SHOPS: readonly TechSignature[] = [
  row("WooCommerce", "ecommerce", {
    generator: /WooCommerce/i, script: /\/plugins\/woocommerce\//i, html: /\/plugins\/woocommerce\/|woocommerce-no-js/i,
    cookie: /^woocommerce_|^wp_woocommerce_session/, version: [re(`WooCommerce ${V}`)],
  }),
  row("BigCommerce", "ecommerce", { script: /bigcommerce\.com/i, html: /cdn\d{0,3}\.bigcommerce\.com|bigcommerce\.com\/s-/i }),
  row("PrestaShop", "ecommerce", { generator: /PrestaShop/i, html: /prestashop/i, cookie: /^PrestaShop-/, version: [re(`PrestaShop ${V}`)] }),
  row("Magento", "ecommerce", {
    script: /\/static\/version\d{1,12}\/|mage\/requirejs/i, html: /text\/x-magento-init|Mage\.Cookies|\/static\/version\d{1,12}\/frontend\//i,
    cookie: /^mage-/,
  }),
  row("Ecwid", "ecommerce", { script: /app\.ecwid\.com/i, html: /app\.ecwid\.com|ecwid-shopping/i }),
  row("Lightspeed eCom", "ecommerce", { script: /webshopapp\.com|shoplightspeed\.com/i, html: /webshopapp\.com|shoplightspeed\.com/i }),
  row("Stripe", "ecommerce", { script: /js\.stripe\.com/i, html: /js\.stripe\.com|checkout\.stripe\.com|buy\.stripe\.com/i }),
  row("PayPal", "ecommerce", { script: /paypal\.com\/sdk\/js|paypalobjects\.com/i, html: /paypal\.com\/(?:sdk|cgi-bin\/webscr)|paypalobjects\.com/i }),
];

/** A booking service recognised by its public address, in a link, an embed or a script. */
function booking(name: string, address: RegExp): TechSignature {
  return row(name, "booking", { script: address, html: address });
}

export const BOOKING: readonly TechSignature[] = [
  booking("Calendly", /calendly\.com\//i),
  booking("Acuity Scheduling", /acuityscheduling\.com|\.as\.me\b/i),
  booking("Square Appointments", /squareup\.com\/appointments|app\.squareup\.com\/appointments|square\.site\/book/i),
  booking("Jane App", /\.janeapp\.com/i),
  booking("Mindbody", /mindbodyonline\.com|healcode\.com/i),
  booking("Vagaro", /vagaro\.com\//i),
  booking("Booksy", /booksy\.com\//i),
  booking("Fresha", /fresha\.com\//i),
  booking("SimplyBook", /simplybook\.(?:me|it|asia)/i),
  booking("Setmore", /setmore\.com/i),
  booking("Phorest", /phorest\.com/i),
  booking("Timely", /gettimely\.com/i),
  booking("Zenoti", /zenoti\.com/i),
  booking("GlossGenius", /glossgenius\.com/i),
  booking("Cliniko", /cliniko\.com/i),
  booking("Practice Better", /practicebetter\.io/i),
  booking("NexHealth", /nexhealth\.com/i),
  booking("Zocdoc", /zocdoc\.com/i),
  booking("OpenTable", /opentable\.[a-z]{2,3}\b/i),
  booking("Resy", /resy\.com\//i),
  booking("Tock", /exploretock\.com/i),
  booking("Libro", /libroreserve\.com/i),
  booking("Housecall Pro", /housecallpro\.com/i),
  booking("Jobber", /getjobber\.com/i),
  booking("ServiceTitan", /servicetitan\.com/i),
  booking("Microsoft Bookings", /outlook\.office365\.com\/(?:owa\/calendar\/[^"'\s]{0,200}\/bookings|book\/)/i),
];
