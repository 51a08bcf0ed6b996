// The fix of each finding: what to do about it, in one sentence the owner or
// their web person can act on.

import type { Lang } from "../../i18n/i18n.ts";
import type { Finding } from "../types.ts";
import { isFindingId, type FindingId } from "./sections.ts";
import { say, type Say } from "./say.ts";

const FIXES: Readonly<Record<FindingId, (v: Say) => string>> = {
  no_website: (v) => v.t("Build a simple website on the business’s own domain with its services, hours, phone number and a way to book or get in touch."),
  domain_dead: (v) => v.t("Renew the domain or correct the address on the listing, then point the domain at the website."),
  site_down: (v) => v.t("Ask the host why the site is down, fix it, and set up a free uptime monitor so the next outage is noticed at once."),
  speed_unreachable: (v) => v.t("Check that the homepage loads for outside visitors and doesn’t block Google, then run PageSpeed again."),
  slow_mobile: (v) => v.t("Compress and resize images, remove unused plugins and scripts, and turn on caching; aim for the main content within 2.5 s."),
  mobile_average: (v) => v.t("Resize the largest images and delay scripts that aren’t needed at first; 90 or more on phones is within reach."),
  cwv_poor: (v) => v.t("Fix what slows the main content (large images, a slow server, blocking scripts); Google’s visitor data catches up within 28 days."),
  slow_desktop: (v) => v.t("Compress large images, cut unused scripts and turn on caching and compression on the server."),
  no_viewport: (v) => v.t("Add a viewport tag (width=device-width, initial-scale=1) and make the layout fit small screens."),
  small_text: (v) => v.t("Set the body text to at least 16 px and let it scale on small screens."),
  low_contrast: (v) => v.t("Darken pale text, and text on photos or colours, until it reaches a contrast of 4.5:1."),
  no_lang: (v) => v.t("Add the language to the html tag, for example lang=\"en\"."),
  images_no_alt: (v) => v.t("Give every meaningful image a short alt text that says what it shows; decorative images get an empty alt."),
  low_accessibility: (v) => v.t("Fix what Google PageSpeed lists under accessibility: contrast, labels, image descriptions and button names."),
  noindex: (v) => v.t("Remove the noindex robots tag or X-Robots-Tag header, then ask Google to index the page again in Search Console."),
  no_title: (v) => v.t("Add a title: business name, main service and city, under 60 characters."),
  no_description: (v) => v.t("Write a meta description of 120 to 160 characters: what the business does, where, and why to choose it."),
  robots_block: (v) => v.t("Remove the “Disallow: /” rule from robots.txt; it is often left over from building the site."),
  weak_title: (v) => v.t("Rewrite the title: business name, main service and city, under 60 characters."),
  weak_description: (v) => v.t("Rewrite the meta description in 120 to 160 characters: what the business does, where, and why to choose it."),
  no_h1: (v) => v.t("Add one H1 near the top that names the main service and the city."),
  canonical_other: (v) => v.t("Point the canonical link at the page’s own address, or remove it."),
  no_local_schema: (v) => v.t("Add local business structured data (JSON-LD) with the name, address, phone number and opening hours."),
  no_sitemap: (v) => v.t("Publish a sitemap.xml (most platforms make one), name it in robots.txt and submit it in Google Search Console."),
  no_social_preview: (v) => v.t("Add Open Graph tags: og:title, og:description and an og:image of 1200 × 630 pixels."),
  low_seo: (v) => v.t("Fix what Google PageSpeed lists under SEO: title, description, link texts and crawling."),
  no_https: (v) => v.t("Install a certificate (most hosts include one) and send every visit to https://."),
  mixed_content: (v) => v.t("Change the addresses of images, scripts and stylesheets to https://, or remove them."),
  no_https_redirect: (v) => v.t("Add a permanent (301) redirect from every http:// address to its https:// version."),
  cert_invalid: (v) => v.t("Renew or reinstall the certificate for every name the site uses (with and without www) and turn on automatic renewal."),
  cert_expiring: (v) => v.t("Renew the certificate now and turn on automatic renewal with the host."),
  no_hsts: (v) => v.t("Send a Strict-Transport-Security header with a max-age of at least six months."),
  no_booking: (v) => v.t("Add an online booking tool, or a clear “Book now” link to one, on the homepage and the contact page."),
  no_click_to_call: (v) => v.t("Make every phone number a tel: link, and add a Call button at the top of the page on phones."),
  no_phone_on_site: (v) => v.t("Put the phone number at the top of every page as a tap-to-call link."),
  no_contact_form: (v) => v.t("Add a short contact form (name, phone or email, message) and link to it from every page."),
  no_online_ordering: (v) => v.t("Add online ordering, its own or a delivery service’s, with an “Order online” button on the homepage."),
  no_map: (v) => v.t("Embed a map or add a “Get directions” link to the address on the contact page and in the footer."),
  no_social_links: (v) => v.t("Link the business’s active social profiles from the header or footer."),
  phone_mismatch: (v) => v.t("Use the same phone number on the website and on every listing."),
  address_mismatch: (v) => v.t("Use exactly the same address on the website and on every listing."),
  no_mx: (v) => v.t("Add MX records for the mail provider, or set up mail on the domain, and send a test email."),
  spf_plus_all: (v) => v.t("End the SPF record with ~all or -all instead of +all, and list only the services that really send its mail."),
  no_dmarc: (v) => v.t("Add a DMARC record: start with p=none and reports, then move to quarantine."),
  no_spf: (v) => v.t("Add one SPF record that lists the mail provider and ends with ~all."),
  spf_broken: (v) => v.t("Keep a single SPF record that ends with ~all or -all and needs 10 DNS lookups or fewer."),
  dmarc_weak: (v) => v.t("Once the reports show only real mail, move the DMARC policy to p=quarantine and then p=reject."),
  old_platform: (v) => v.t("Back up the site, update the platform to a supported version, and keep it updated."),
  universal_analytics: (v) => v.t("Install Google Analytics 4, or another analytics tool, and remove the old code."),
  no_analytics: (v) => v.t("Add an analytics tool such as Google Analytics 4 or Plausible, and look at it every month."),
  old_jquery: (v) => v.t("Update jQuery to a current 3.x version, or remove it if nothing needs it, and test the forms and menus."),
  stale_site: (v) => v.t("Refresh the homepage with current photos, offers, opening hours and a recent news item, then keep it up to date."),
  old_copyright: (v) => v.t("Update the copyright year, or let the site fill in the current year by itself."),
};

/** The fix of a finding; empty for an id this version doesn't know. */
export function fix(f: Finding, language?: Lang): string {
  return isFindingId(f.id) ? FIXES[f.id](say(language)) : "";
}
