// Newsletter HTML as mail tools write it: table layouts, a style attribute
// on nearly every element, every link wrapped by a click tracker, entities
// for punctuation and a legal footer. The markup, not the text, is most of
// the bytes, which is what makes HTML-to-text work.

#include <string>

#include "mail_corpus.h"

namespace bm::bench {

namespace {

const std::vector<std::string_view> kWords = {
    "spring", "garden", "offer", "members", "week", "local", "fresh", "tickets", "market", "season",
    "new", "collection", "bakery", "workshop", "festival", "delivery", "free", "weekend", "studio",
    "café", "crème", "naïve", "Zürich", "menu", "limited", "order", "today", "event", "city", "coffee",
    "recipe", "table", "friends", "family", "discover", "stories", "classes", "open", "early", "late",
    "summer", "autumn", "winter", "reserve", "online", "shop", "price", "guide", "team", "update",
    "community", "together", "morning", "evening", "handmade", "organic", "vintage", "design", "music",
    "the", "and", "with", "for", "our", "your", "this", "from", "all", "more",
};

const std::vector<std::string_view> kEntities = {
    "&amp;", "&nbsp;", "&eacute;", "&#8217;", "&mdash;", "&ndash;", "&hellip;", "&rsquo;", "&ldquo;",
    "&rdquo;", "&euro;", "&copy;", "&reg;", "&trade;", "&#x2014;", "&laquo;", "&raquo;", "&middot;",
};

const std::vector<std::string_view> kColours = {"#333333", "#e4572e", "#17bebb", "#2e282a", "#76b041",
                                                 "#ffc914", "#6c757d", "#1d3557"};

// Builds n characters, each drawn uniformly from the 64-symbol alphabet; between is inclusive, so
// index 63 ('_') can come up. An n of zero or less gives an empty string.
std::string token(Rng& rng, int n) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (int i = 0; i < n; ++i) out += kAlphabet[static_cast<size_t>(between(rng, 0, 63))];
  return out;
}

// Every link of a campaign goes through the sender's click tracker.
std::string tracked(Rng& rng) {
  // The upn token is 80 to 160 characters long and the campaign number is 1 to 52. The query
  // separators are already written as &amp;, as they appear inside an href, so a converter must
  // unescape them to recover the real URL.
  return "https://click.mailer-links.net/ls/click?upn=" + token(rng, between(rng, 80, 160)) +
         "&amp;utm_source=newsletter&amp;utm_medium=email&amp;utm_campaign=spring-" +
         std::to_string(between(rng, 1, 52));
}

// Prose with entities where mail tools put them.
std::string richText(Rng& rng, int sentences) {
  std::string out;
  // A zero or negative count yields an empty string.
  for (int s = 0; s < sentences; ++s) {
    out += sentence(rng, between(rng, 6, 16));
    // Drops the period that sentence ends with. One time in three (a draw of 0 from 0..2) an
    // entity and a word go before a new period, e.g. "Fresh market today &mdash; coffee. ".
    // Otherwise it writes ". ". Either way the result ends with a space.
    out.pop_back();
    out += between(rng, 0, 2) == 0 ? std::string(" ") + std::string(pick(rng, kEntities)) + " " +
                                          std::string(pick(rng, kWords)) + ". "
                                    : ". ";
  }
  return out;
}

std::string image(Rng& rng, std::string_view name, int width, int height) {
  // The width is written twice, as the attribute and as max-width, next to width:100% and
  // height:auto. The alt text is 2 to 5 words and keeps sentence's trailing period.
  return "<img src=\"https://cdn.mailer-assets.net/u/" + token(rng, 12) + "/" + std::string(name) + ".jpg\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" alt=\"" +
         sentence(rng, between(rng, 2, 5)) + "\" style=\"display:block;border:0;outline:none;" +
         "text-decoration:none;width:100%;max-width:" + std::to_string(width) + "px;height:auto;\">";
}

std::string head(Rng& rng) {
  // Writes the doctype, the style block, a hidden preheader padded with &zwnj;&nbsp; pairs and the
  // logo row. It leaves the outer 100% table with its cell and the inner 600px table open, so
  // callers must add only rows after it and must end with footer, which closes them.
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>" +
         sentence(rng, 6) +
         "</title>\n<style type=\"text/css\">body{margin:0;padding:0;} table,td{border-collapse:collapse;"
         "mso-table-lspace:0pt;mso-table-rspace:0pt;} img{-ms-interpolation-mode:bicubic;}\n"
         "@media only screen and (max-width:620px){.wrap{width:100% !important;} .col{display:block "
         "!important;width:100% !important;} a[x-apple-data-detectors]{color:inherit !important;}}</style>\n"
         "</head>\n<body style=\"margin:0;padding:0;background-color:#f4f4f4;\">\n"
         "<div style=\"display:none;font-size:1px;line-height:1px;max-height:0;max-width:0;opacity:0;"
         "overflow:hidden;\">" +
         sentence(rng, 12) + " &zwnj;&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;&zwnj;&nbsp;</div>\n"
         "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" "
         "style=\"background-color:#f4f4f4;\"><tr><td align=\"center\" style=\"padding:24px 0;\">\n"
         "<table class=\"wrap\" role=\"presentation\" width=\"600\" cellpadding=\"0\" cellspacing=\"0\" "
         "border=\"0\" style=\"background-color:#ffffff;width:600px;\">\n"
         "<tr><td style=\"padding:20px 24px;\"><a href=\"" +
         tracked(rng) + "\" target=\"_blank\">" + image(rng, "logo", 180, 40) + "</a></td></tr>\n";
}

std::string cell() {
  // Opens a body cell without closing it; every caller closes it with "</td></tr>".
  return "<td style=\"padding:0 24px 24px;font-family:Arial,Helvetica,sans-serif;font-size:16px;"
         "line-height:24px;color:#333333;\">";
}

std::string button(Rng& rng) {
  // The colour is drawn in its own statement, so it always comes from the generator before the
  // link and the label.
  std::string colour(pick(rng, kColours));
  return "<table role=\"presentation\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\"><tr>"
         "<td style=\"border-radius:4px;background-color:" +
         colour + ";\"><a href=\"" + tracked(rng) +
         "\" target=\"_blank\" style=\"display:inline-block;padding:12px 24px;font-family:Arial,sans-serif;"
         "font-size:16px;color:#ffffff;text-decoration:none;border-radius:4px;\">" +
         sentence(rng, 2) + " &rarr;</a></td></tr></table>";
}

std::string article(Rng& rng) {
  // Builds one row: a hero image, a heading in a random palette colour, a paragraph of 2 to 5
  // sentences, and a paragraph of 1 to 3 sentences ending in an inline tracked link. The button
  // after it carries a second tracked link.
  return "<tr>" + cell() + image(rng, "hero", 552, 280) + "\n<h2 style=\"margin:16px 0 8px;font-size:22px;" +
         "line-height:28px;color:" + std::string(pick(rng, kColours)) + ";\">" + sentence(rng, between(rng, 3, 7)) +
         "</h2>\n<p style=\"margin:0 0 12px;\">" + richText(rng, between(rng, 2, 5)) +
         "</p>\n<p style=\"margin:0 0 16px;\">" + richText(rng, between(rng, 1, 3)) + " <a href=\"" +
         tracked(rng) + "\" style=\"color:#e4572e;text-decoration:underline;\">" + sentence(rng, 3) +
         "</a></p>\n" + button(rng) + "</td></tr>\n";
}

std::string productCell(Rng& rng) {
  // The sale price is 5.99 to 250.99 and the struck price is 260.00 to 400.00, so the struck price
  // is always the higher one.
  return "<td class=\"col\" width=\"50%\" valign=\"top\" style=\"padding:8px;font-family:Arial,sans-serif;"
         "font-size:14px;color:#333333;\"><a href=\"" +
         tracked(rng) + "\">" + image(rng, "product", 260, 260) + "</a><p style=\"margin:8px 0 4px;" +
         "font-weight:bold;\">" + sentence(rng, 3) + "</p><p style=\"margin:0;\">&euro;" +
         std::to_string(between(rng, 5, 250)) + ".99 <s style=\"color:#999999;\">&euro;" +
         std::to_string(between(rng, 260, 400)) + ".00</s></p></td>";
}

std::string products(Rng& rng) {
  // Puts two half-width cells side by side. Their "col" class matches the media query in head,
  // which stacks them at 620px and below.
  return "<tr><td style=\"padding:0 16px 24px;\"><table role=\"presentation\" width=\"100%\" cellpadding=\"0\" "
         "cellspacing=\"0\" border=\"0\"><tr>" +
         productCell(rng) + productCell(rng) + "</tr></table></td></tr>\n";
}

std::string footer(Rng& rng) {
  // Closes what head opened: the last row, the 600px table, the outer cell and the outer table. It
  // then adds a 1x1 hidden image with a 40-character token before ending the body and the html.
  return "<tr><td style=\"padding:24px;font-family:Arial,sans-serif;font-size:12px;line-height:18px;"
         "color:#999999;text-align:center;\">\n<p style=\"margin:0 0 8px;\">You are receiving this "
         "email because you signed up at our shop. &copy; 2026 Brindle &amp; Co Ltd, 12 High Street, "
         "Springfield.</p>\n<p style=\"margin:0;\"><a href=\"" +
         tracked(rng) + "\" style=\"color:#999999;\">Unsubscribe</a> &middot; <a href=\"" + tracked(rng) +
         "\" style=\"color:#999999;\">Manage preferences</a> &middot; <a href=\"" + tracked(rng) +
         "\" style=\"color:#999999;\">View in browser</a></p>\n</td></tr>\n</table>\n</td></tr></table>\n"
         "<img src=\"https://open.mailer-links.net/o/" +
         token(rng, 40) + ".gif\" width=\"1\" height=\"1\" alt=\"\" style=\"display:none;\">\n</body></html>\n";
}

std::string statement(Rng& rng, size_t targetBytes) {
  std::string out = head(rng) + "<tr>" + cell() +
                    "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
                    "style=\"font-size:13px;\">\n";
  // The size is checked before each row, so the output passes targetBytes by up to one row and
  // then gains the footer. A target smaller than head still gives an empty table. Months 10 to 12
  // and days 10 to 28 are always two digits, so no padding is needed.
  for (int row = 0; out.size() < targetBytes; ++row) {
    out += "<tr><td style=\"padding:4px 8px;border-bottom:1px solid #eeeeee;\">2026-" +
           std::to_string(between(rng, 10, 12)) + "-" + std::to_string(between(rng, 10, 28)) +
           "</td><td style=\"padding:4px 8px;border-bottom:1px solid #eeeeee;\">" + sentence(rng, 4) +
           " &amp; ref " + std::to_string(row) +
           "</td><td align=\"right\" style=\"padding:4px 8px;border-bottom:1px solid #eeeeee;\">&euro;" +
           std::to_string(between(rng, 1, 999)) + ".50</td></tr>\n";
  }
  return out + "</table></td></tr>\n" + footer(rng);
}

// Templates built for an old desktop mail program wrap each block in
// conditional comments and repeat the style on every nested element.
std::string styleHeavy(Rng& rng, size_t targetBytes) {
  std::string out = head(rng);
  // Each block nests five divs that repeat the full style with a fresh colour each time, around
  // two sentences of prose. It is wrapped in the conditional comments and is added until the size
  // reaches the target.
  while (out.size() < targetBytes) {
    out += "<!--[if mso]><table role=\"presentation\" width=\"600\"><tr><td><![endif]-->\n<tr><td>";
    for (int depth = 0; depth < 5; ++depth) {
      out += "<div style=\"margin:0 auto;max-width:600px;font-family:'Helvetica Neue',Helvetica,Arial,"
             "sans-serif;font-size:15px;line-height:1.5;color:" +
             std::string(pick(rng, kColours)) + ";mso-line-height-rule:exactly;\">";
    }
    out += "<span style=\"font-weight:400;letter-spacing:0.2px;\">" + richText(rng, 2) + "</span>";
    for (int depth = 0; depth < 5; ++depth) out += "</div>";
    out += "</td></tr>\n<!--[if mso]></td></tr></table><![endif]-->\n";
  }
  return out + footer(rng);
}

}  // namespace

std::string_view pick(Rng& rng, const std::vector<std::string_view>& from) {
  // The index is uniform over 0..size-1, so callers must pass a non-empty pool.
  return from[static_cast<size_t>(between(rng, 0, static_cast<int>(from.size()) - 1))];
}

// Both ends are inclusive. A new distribution is built on each call and draws from rng.
int between(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

std::string sentence(Rng& rng, int words) {
  std::string out;
  for (int w = 0; w < words; ++w) {
    std::string word(pick(rng, kWords));
    // Only an ASCII a-z first byte is upper-cased, so words that already start with a capital,
    // such as "Zürich", stay as they are. Example: "fresh", "market", "today" gives "Fresh market
    // today.", and zero words give ".".
    if (w == 0 && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    out += w == 0 ? word : " " + word;
  }
  return out + ".";
}

std::string paragraph(Rng& rng, int sentences) {
  std::string out;
  // Each sentence has 5 to 14 words. A space goes only between sentences, so there is none at the
  // start or the end.
  for (int s = 0; s < sentences; ++s) out += (s ? " " : "") + sentence(rng, between(rng, 5, 14));
  return out;
}

std::string newsletterHtml(Rng& rng, size_t targetBytes) {
  std::string out = head(rng);
  while (out.size() < targetBytes) out += between(rng, 0, 3) == 0 ? products(rng) : article(rng);
  return out + footer(rng);
}

std::vector<std::string> largeNewsletters(Rng& rng) {
  constexpr size_t kLarge = 1'000'000;
  // A braced list is evaluated left to right, so the three documents always take their draws from
  // rng in this order. Each one depends on the state the previous one left behind.
  return {newsletterHtml(rng, kLarge), statement(rng, kLarge), styleHeavy(rng, kLarge)};
}

}  // namespace bm::bench
