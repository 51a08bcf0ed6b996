// Phone numbers, street addresses and the words of a booking or ordering
// link in a page's text. Every expression is a run of single character
// classes with bounded counts and no group that repeats a repeat, so a hostile
// page costs time in proportion to its length.

/** The booking words of the homepage check: a link or button saying one of them is a booking link. */
export const BOOKING_WORDS =
  /\b(?:book (?:now|online|an? appointment|appointment|a table|a visit|a consultation)|schedule (?:an? )?(?:appointment|visit|consultation)|request an? appointment|make a reservation|reservations?|reserve (?:a table|now|online)|r[ée]server|prendre (?:un )?rendez-vous|rendez-vous en ligne|reservar|pedir cita|termin (?:buchen|vereinbaren)|online buchen|agendar|marcar consulta|prenota)\b/i;

export const ORDERING_WORDS =
  /\b(?:order (?:online|now|food|pickup|delivery|takeout|take-out|here)|online order(?:ing)?|start (?:your|an) order|commander(?: en ligne)?|commande en ligne|click (?:&|and) collect|jetzt bestellen|online bestellen|pedir (?:online|ahora)|pedido online|ordina online)\b/i;

/** A line that gives a fax number, whose numbers are not for calling. */
const FAX_LINE = /\b(?:fax|telefax|t[ée]l[ée]copie(?:ur)?)\b/i;

// North American numbers: optional +1, area code (parenthesised or not), exchange, line.
const NANP = /(?<![\d+])(?:\+?1[ .-]?)?(?:\([2-9]\d{2}\)|[2-9]\d{2})[ .-]?[2-9]\d{2}[ .-]?\d{4}(?!\d)/g;
// International: a "+" and 8 to 15 digits with the usual separators.
const INTERNATIONAL = /\+\d[\d ().-]{6,22}\d(?!\d)/g;
// National numbers written with a leading 0 in groups, as most of Europe does.
const NATIONAL = /(?<![\d+])0\d(?:[ .-]?\d){7,11}(?!\d)/g;

const DIGITS_MIN = 8;
const DIGITS_MAX = 15;

export function digitsOf(text: string): string {
  return text.replace(/\D/g, "");
}

/** Phone numbers in visible text, outside fax lines, each as written (white space collapsed). */
export function phonesInText(text: string): string[] {
  const found: string[] = [];
  for (const line of text.split("\n")) {
    if (FAX_LINE.test(line)) continue;
    for (const pattern of [NANP, INTERNATIONAL, NATIONAL]) {
      for (const m of line.matchAll(pattern)) {
        const digits = digitsOf(m[0]).length;
        const nanp = pattern === NANP;
        if (!nanp && (digits < DIGITS_MIN || digits > DIGITS_MAX)) continue;
        const number = m[0].replace(/\s+/g, " ").trim();
        if (!found.some((f) => digitsOf(f) === digitsOf(number))) found.push(number);
      }
    }
  }
  return found;
}

// A house number, a street name of a few words, and a street type.
const STREET_TYPES =
  "Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Drive|Dr|Lane|Ln|Way|Court|Ct|Place|Pl|Terrace|Highway|Hwy|Parkway|Pkwy|Square|Sq|Crescent|Cres|Close|Row|Quay|Circle|Trail";
const ENGLISH_STREET = new RegExp(String.raw`\b\d{1,5}[A-Za-z]?,? [A-Za-zÀ-ÿ'. -]{2,40}?\b(?:${STREET_TYPES})\b\.?`, "g");
const FRENCH_STREET =
  /\b\d{1,4}(?: ?(?:bis|ter))?,? (?:rue|avenue|av\.|boulevard|bd|chemin|place|allée|impasse|quai|route|cours|square) [A-Za-zÀ-ÿ'. -]{2,40}/gi;
const GERMAN_STREET = /\b[A-ZÄÖÜ][a-zäöüß-]{2,30}(?:straße|strasse|str\.|weg|platz|allee|gasse|ring|damm) \d{1,4}[a-z]?\b/g;

export const ADDRESS_CHARS = 120;

/** Street addresses in visible text, as written. */
export function addressesInText(text: string): string[] {
  const found: string[] = [];
  for (const line of text.split("\n")) {
    for (const pattern of [ENGLISH_STREET, FRENCH_STREET, GERMAN_STREET]) {
      for (const m of line.matchAll(pattern)) {
        const address = m[0].replace(/\s+/g, " ").trim().slice(0, ADDRESS_CHARS);
        if (!found.includes(address)) found.push(address);
      }
    }
  }
  return found;
}
