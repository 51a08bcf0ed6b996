/*
 * Builds the benchmark's outreach message and finds its numbers again in any text. outreach fills
 * a mail::Outgoing with a fixed non-ASCII subject, HTML and plain bodies, a recipient made from n,
 * and a List-Unsubscribe address pointing back at the sending account. outreachNumbers searches
 * text for the same address prefix and recovers each n, so a caller can tell which numbered
 * messages a piece of text holds. Both functions depend on kRecipient, so changing it changes what
 * is sent and what is found.
 */
#include "mail_send_message.h"

#include <cstdlib>

namespace bm::bench {

namespace {

// The full address is this prefix, then n, then ".net"; n = 7 gives "contact@boulangerie-7.net".
constexpr std::string_view kRecipient = "contact@boulangerie-";

// The HTML part uses entities for its typographic characters. The compliance footer is a separate
// paragraph after the closing div, marked by its data attribute.
const std::string kHtml =
    "<div style=\"font-family:Georgia,serif;font-size:15px;line-height:1.5;color:#222\">"
    "<p>Bonjour,</p>"
    "<p>I came across your bakery while looking for fresh bread near the harbour, and your reviews are "
    "wonderful: 4.8 stars from more than 300 people. Your website, though, takes 9.2 seconds to open on a "
    "phone, and the opening hours on it still show last winter&rsquo;s timetable.</p>"
    "<p>I build fast, simple websites for independent food shops. For a bakery like yours that usually "
    "means:</p>"
    "<ul style=\"padding-left:18px\">"
    "<li>a home page that opens in under two seconds on a phone;</li>"
    "<li>opening hours and holiday closures you can change yourself in a minute;</li>"
    "<li>your daily specials and pre-orders for cakes, with a map and a call button.</li>"
    "</ul>"
    "<p>You can see what I did for <a href=\"https://www.le-fournil-du-port.net/?utm_source=outreach\" "
    "style=\"color:#1a5fb4\">Le Fournil du Port</a>: their calls for cake orders doubled in three months.</p>"
    "<p>Would a short call next week suit you? I can show you a free mock-up of your new home page, with "
    "no obligation at all.</p>"
    "<p>Bien cordialement,<br>Claire Martin<br>Harbour Web &middot; 06 12 34 56 78</p>"
    "</div>"
    "<p data-brindlemoor-compliance=\"footer\" style=\"font-size:12px;color:#777;border-top:1px solid #ddd;"
    "padding-top:8px\">Harbour Web, 1 Quay Street, 29900 Concarneau. You received this message because "
    "your business is listed publicly. Reply &ldquo;unsubscribe&rdquo; and you will not hear from us "
    "again.</p>";

// The plain-text part has the same content, with UTF-8 escapes where the HTML uses entities. Its
// footer follows a "--" line.
const std::string kText =
    "Bonjour,\n\n"
    "I came across your bakery while looking for fresh bread near the harbour, and your reviews are "
    "wonderful: 4.8 stars from more than 300 people. Your website, though, takes 9.2 seconds to open on a "
    "phone, and the opening hours on it still show last winter\u2019s timetable.\n\n"
    "I build fast, simple websites for independent food shops. For a bakery like yours that usually means:\n"
    "  * a home page that opens in under two seconds on a phone;\n"
    "  * opening hours and holiday closures you can change yourself in a minute;\n"
    "  * your daily specials and pre-orders for cakes, with a map and a call button.\n\n"
    "You can see what I did for Le Fournil du Port: their calls for cake orders doubled in three months.\n"
    "https://www.le-fournil-du-port.net/?utm_source=outreach\n\n"
    "Would a short call next week suit you? I can show you a free mock-up of your new home page, with no "
    "obligation at all.\n\n"
    "Bien cordialement,\nClaire Martin\nHarbour Web \u00b7 06 12 34 56 78\n\n"
    "--\nHarbour Web, 1 Quay Street, 29900 Concarneau. You received this message because your business is "
    "listed publicly. Reply \u201cunsubscribe\u201d and you will not hear from us again.\n";

}  // namespace

mail::Outgoing outreach(int n, const std::string& account) {
  mail::Outgoing o;
  // n sets both the display name and the address, so each message has its own single recipient.
  o.to = {{"Boulangerie " + std::to_string(n), std::string(kRecipient) + std::to_string(n) + ".net"}};
  o.subject = "Votre site met 9 secondes \u00e0 s\u2019ouvrir sur un t\u00e9l\u00e9phone";
  o.html = kHtml;
  o.text = kText;
  // For an account "a@b" this gives "<mailto:a@b?subject=unsubscribe>".
  o.listUnsubscribe = "<mailto:" + account + "?subject=unsubscribe>";
  return o;
}

std::vector<int> outreachNumbers(std::string_view text) {
  std::vector<int> out;
  // The search resumes at at + 1, so every occurrence is visited, and a number that appears twice
  // is returned twice.
  for (size_t at = text.find(kRecipient); at != std::string_view::npos; at = text.find(kRecipient, at + 1)) {
    // At most 9 digits are read, so the value stays below 1,000,000,000 and fits in an int for
    // atoi.
    size_t digits = at + kRecipient.size(), end = digits;
    while (end < text.size() && end - digits < 9 && text[end] >= '0' && text[end] <= '9') ++end;
    // At least one digit is needed, and ".net" must follow right after.
    // "contact@boulangerie-12.net" gives 12, while "-12.com", or a run longer than 9 digits, is
    // skipped.
    if (end > digits && text.substr(end, 4) == ".net")
      out.push_back(std::atoi(std::string(text.substr(digits, end - digits)).c_str()));
  }
  return out;
}

}  // namespace bm::bench
