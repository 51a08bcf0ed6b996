// Who handles a domain's mail, read from its MX hosts, and who sends for it,
// read from the include and redirect targets of its SPF record. Public
// service names and their public domains; a row matches the domain itself
// or any name under it. Earlier rows win.

type Row = readonly [name: string, domains: readonly string[]];

export const MAIL_PROVIDERS: readonly Row[] = [
  ["Google Workspace", ["google.com", "googlemail.com"]],
  ["Microsoft 365", ["mail.protection.outlook.com", "outlook.com", "office365.us"]],
  ["Zoho Mail", ["zoho.com", "zoho.eu", "zoho.in", "zoho.com.au", "zohomail.com"]],
  ["GoDaddy", ["secureserver.net"]],
  ["OVHcloud", ["ovh.net", "ovh.ca"]],
  ["Namecheap Private Email", ["privateemail.com"]],
  ["Namecheap", ["registrar-servers.com"]],
  ["Proton Mail", ["protonmail.ch", "proton.me"]],
  ["Fastmail", ["messagingengine.com", "fastmail.com"]],
  ["iCloud Mail", ["icloud.com"]],
  ["Cloudflare Email Routing", ["mx.cloudflare.net"]],
  ["ImprovMX", ["improvmx.com"]],
  ["Forward Email", ["forwardemail.net"]],
  ["Mailgun", ["mailgun.org"]],
  ["Yahoo Mail", ["yahoodns.net"]],
  ["IONOS", ["ionos.com", "ionos.de", "ionos.co.uk", "1and1.com", "kundenserver.de"]],
  ["Rackspace Email", ["emailsrvr.com"]],
  ["Amazon WorkMail", ["awsapps.com"]],
  ["Mimecast", ["mimecast.com"]],
  ["Proofpoint", ["pphosted.com", "ppe-hosted.com"]],
  ["Barracuda", ["barracudanetworks.com"]],
  ["Titan Email", ["titan.email"]],
  ["Hostinger", ["hostinger.com"]],
  ["Gandi", ["gandi.net"]],
  ["Migadu", ["migadu.com"]],
  ["Yandex Mail", ["yandex.net", "yandex.ru"]],
];

export const SENDING_SERVICES: readonly Row[] = [
  ["Google Workspace", ["_spf.google.com", "google.com"]],
  ["Microsoft 365", ["spf.protection.outlook.com", "outlook.com"]],
  ["Mailchimp", ["servers.mcsv.net", "mcsv.net", "mailchimpapp.net"]],
  ["Mandrill", ["spf.mandrillapp.com", "mandrillapp.com"]],
  ["SendGrid", ["sendgrid.net"]],
  ["Mailgun", ["mailgun.org"]],
  ["Amazon SES", ["amazonses.com"]],
  ["Brevo", ["sendinblue.com", "brevo.com"]],
  ["Postmark", ["mtasv.net", "postmarkapp.com"]],
  ["Mailjet", ["mailjet.com"]],
  ["SparkPost", ["sparkpostmail.com"]],
  ["Constant Contact", ["constantcontact.com"]],
  ["HubSpot", ["hubspotemail.net", "hubspot.com"]],
  ["Salesforce", ["salesforce.com", "exacttarget.com"]],
  ["Zendesk", ["zendesk.com"]],
  ["Klaviyo", ["klaviyomail.com", "klaviyo.com"]],
  ["Zoho Mail", ["zoho.com", "zoho.eu", "zcsend.net"]],
  ["GoDaddy", ["secureserver.net"]],
  ["OVHcloud", ["mx.ovh.com", "ovh.com"]],
  ["Proton Mail", ["protonmail.ch"]],
  ["Fastmail", ["messagingengine.com"]],
  ["iCloud Mail", ["icloud.com"]],
  ["Rackspace Email", ["emailsrvr.com"]],
  ["Intuit QuickBooks", ["intuit.com"]],
  ["Freshdesk", ["freshdesk.com", "freshemail.io"]],
  ["Shopify", ["shops.shopify.com", "shopify.com"]],
  ["Squarespace", ["squarespace.com"]],
  ["Wix", ["wix.com"]],
];

/** A host name as compared: lower case, without the final dot. */
export function bareHost(host: string): string {
  return host.trim().toLowerCase().replace(/\.$/, "");
}

function lookUp(table: readonly Row[], host: string): string | null {
  const h = bareHost(host);
  if (!h) return null;
  for (const [name, domains] of table) {
    if (domains.some((d) => h === d || h.endsWith(`.${d}`))) return name;
  }
  return null;
}

export function mailProvider(host: string): string | null {
  return lookUp(MAIL_PROVIDERS, host);
}

export function sendingService(host: string): string | null {
  return lookUp(SENDING_SERVICES, host);
}
