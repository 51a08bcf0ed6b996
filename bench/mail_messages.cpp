// Stored messages in the mix an inbox of a small business holds: half
// newsletters, a quarter short replies, and the rest with attachments,
// inline images or text in a legacy charset, each with the trace and
// signature headers real mail carries.

#include <iconv.h>

#include <array>
#include <string>

#include "mail_corpus.h"

namespace bm::bench {

namespace {

// What a message is made of, by its number modulo 100.
enum class Kind { Newsletter, Reply, HtmlReply, Attachments, InlineImages, Legacy };

// Maps the number's last two decimal digits to a kind: 0–49 newsletter, 50–64 plain reply, 65–74
// HTML reply, 75–82 attachments, 83–89 inline images, 90–99 legacy charset. Example: 1234 gives
// 34, a newsletter; 167 gives 67, an HTML reply.
Kind kindOf(int i) {
  int k = i % 100;
  if (k < 50) return Kind::Newsletter;
  if (k < 65) return Kind::Reply;
  if (k < 75) return Kind::HtmlReply;
  if (k < 83) return Kind::Attachments;
  if (k < 90) return Kind::InlineImages;
  return Kind::Legacy;
}

// One legacy-charset sample. text is written in UTF-8 and converted to charset when a message is
// built; html wraps it as a text/html part instead of text/plain.
struct Legacy {
  const char* charset;
  const char* transfer;  // "quoted-printable", "base64" or "7bit"
  bool html;
  std::string_view text;
};

// Text as senders in these scripts write it; the message converts it.
const std::array<Legacy, 7> kLegacy = {{
    {"iso-8859-1", "quoted-printable", false,
     "Bonjour, voilà le devis pour la crème brûlée de samedi. À bientôt ! Grüße aus Zürich."},
    {"windows-1252", "quoted-printable", true,
     "“Merci” pour votre commande – livraison prévue jeudi, total 48 € TTC… À très vite."},
    {"koi8-r", "base64", false, "Здравствуйте! Спасибо за ваш заказ. Доставка завтра утром."},
    {"shift_jis", "base64", false, "こんにちは。ご注文ありがとうございます。明日お届けします。"},
    {"gb2312", "base64", true, "您好，感谢您的订购。我们明天送货，请注意查收。"},
    {"iso-2022-jp", "7bit", false, "お世話になっております。見積書をお送りいたします。"},
    {"iso-8859-2", "quoted-printable", false, "Dzień dobry, przesyłam ofertę. Pozdrawiam serdecznie, Łukasz."},
}};

// From values picked at random. They include a quoted display name containing a comma, an RFC 2047
// encoded-word name and a bare address, so the header varies in form.
const std::vector<std::string_view> kSenders = {
    "\"Brindle & Co\" <news@brindle-co.net>",
    "Market Hall <hello@markethall.net>",
    "=?UTF-8?B?Q2Fmw6kgZHUgTW9uZGU=?= <bonjour@cafedumonde.net>",
    "Pat Lee <pat.lee@gmail.net>",
    "\"O'Brien, Sam\" <sam@obrien-plumbing.net>",
    "jo@studio-north.net",
};

// Starts with the given prefix and fills up to n bytes from the generator, eight bytes per draw,
// lowest byte first. A prefix already n bytes or longer is returned whole.
std::string randomBytes(Rng& rng, size_t n, std::string_view magic) {
  std::string out(magic);
  while (out.size() < n) {
    uint64_t v = rng();
    for (int b = 0; b < 8 && out.size() < n; ++b) out += static_cast<char>((v >> (8 * b)) & 0xFF);
  }
  return out;
}

std::string msgId(Rng& rng, std::string_view domain) {
  return "<" + std::to_string(rng() % 100000000000ULL) + "." + std::to_string(between(rng, 1000, 9999)) + "@" +
         std::string(domain) + ">";
}

// Random date and time in 2026. Days stop at 28 so every month is valid; the weekday is drawn on
// its own, not from the date.
std::string date(Rng& rng) {
  static constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s 2026 %02d:%02d:%02d %s", kDays[static_cast<size_t>(between(rng, 0, 6))],
                between(rng, 1, 28), kMonths[static_cast<size_t>(between(rng, 0, 11))], between(rng, 0, 23),
                between(rng, 0, 59), between(rng, 0, 59), between(rng, 0, 1) ? "+0200" : "-0500");
  return buf;
}

// RFC 2047 B-encoding. Every LF from base64Lines is removed, so the word stays on one line however
// long it is.
std::string encodedWord(std::string_view charset, std::string_view bytes) {
  std::string b64 = base64Lines(bytes);
  std::erase(b64, '\n');
  return "=?" + std::string(charset) + "?B?" + b64 + "?=";
}

// Trace and signature headers first, as a server stores them.
std::string envelope(Rng& rng, std::string_view from, std::string_view subject) {
  std::string out = "Return-Path: <bounce-" + std::to_string(rng() % 1000000) + "@mailer-links.net>\n";
  // Two to four Received hops, each with its own random date.
  const int hops = between(rng, 2, 4);
  for (int hop = 0; hop < hops; ++hop) {
    out += "Received: from mta-" + std::to_string(between(rng, 1, 99)) +
           ".mailer-links.net\n\t(mta.mailer-links.net [203.0.113." + std::to_string(between(rng, 1, 254)) +
           "])\n\tby mx.brindle-mail.net with ESMTPS id " + std::to_string(rng() % 1000000000) +
           "\n\tfor <pat@brindle-mail.net>; " + date(rng) + "\n";
  }
  // A random 256-byte signature in several base64 lines. The loop puts a tab after every LF except
  // the final one, so each following line becomes a folded continuation. Stepping to at + 2 skips
  // the tab just inserted.
  std::string sig = base64Lines(randomBytes(rng, 256, ""));
  for (size_t at = sig.find('\n'); at != std::string::npos && at + 1 < sig.size(); at = sig.find('\n', at + 2)) {
    sig.insert(at + 1, "\t");
  }
  out += "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=mailer-links.net; s=s1;\n"
         "\th=from:to:subject:date:message-id:list-unsubscribe; bh=" +
         base64Lines(randomBytes(rng, 32, "")).substr(0, 44) + ";\n\tb=" + sig;
  // Makes sure the signature header ends with a line end before the From line is appended.
  if (out.back() != '\n') out += "\n";
  // One envelope in five, drawn from 0 to 4, gets a Cc line.
  return out + "From: " + std::string(from) + "\nTo: Pat Lee <pat@brindle-mail.net>\n" +
         (between(rng, 0, 4) == 0 ? "Cc: \"Lee, Jo\" <jo@brindle-mail.net>, sam@obrien-plumbing.net\n" : "") +
         "Subject: " + std::string(subject) + "\nDate: " + date(rng) +
         "\nMessage-ID: " + msgId(rng, "mailer-links.net") + "\nMIME-Version: 1.0\n";
}

std::string leafHeader(std::string_view type, std::string_view charset, std::string_view transfer) {
  return "Content-Type: " + std::string(type) + "; charset=\"" + std::string(charset) +
         "\"\nContent-Transfer-Encoding: " + std::string(transfer) + "\n\n";
}

std::string textLeaf(std::string_view text) {
  return leafHeader("text/plain", "utf-8", "quoted-printable") + quotedPrintable(text);
}
std::string htmlLeaf(std::string_view html) {
  return leafHeader("text/html", "utf-8", "quoted-printable") + quotedPrintable(html);
}

// Each part gets a delimiter line before it, and the closing delimiter follows the last part. The
// parts bring their own headers and blank line, which leafHeader, attachmentLeaf or a nested
// multipart supply.
std::string multipart(std::string_view subtype, std::string_view boundary, const std::vector<std::string>& parts) {
  std::string out = "Content-Type: multipart/" + std::string(subtype) + "; boundary=\"" + std::string(boundary) +
                    "\"\n\nThis is a multi-part message in MIME format.\n";
  for (const auto& p : parts) out += "\n--" + std::string(boundary) + "\n" + p;
  return out + "\n--" + std::string(boundary) + "--\n";
}

// Paragraphs of two to five sentences, each followed by a link.
std::string plainOf(Rng& rng, int paragraphs) {
  std::string out;
  for (int p = 0; p < paragraphs; ++p) {
    out += paragraph(rng, between(rng, 2, 5)) + "\n\nRead more: https://brindle-co.net/p/" +
           std::to_string(rng() % 100000) + "\n\n";
  }
  return out;
}

// The HTML size passed to newsletterHtml is drawn from 2000 to 9000. The boundary includes the
// message number.
std::string newsletter(Rng& rng, int i) {
  std::string b = "----=_Part_" + std::to_string(i) + "_1";
  return envelope(rng, pick(rng, kSenders), sentence(rng, between(rng, 4, 9))) +
         "List-Unsubscribe: <https://click.mailer-links.net/u/" + std::to_string(rng()) +
         ">, <mailto:unsub@mailer-links.net>\n" +
         multipart(
             "alternative", b,
             {textLeaf(plainOf(rng, 3)), htmlLeaf(newsletterHtml(rng, static_cast<size_t>(between(rng, 2000, 9000))))});
}

std::string quotedReply(Rng& rng) {
  std::string out = paragraph(rng, between(rng, 1, 3)) + "\n\nThanks,\nPat\n\nOn " + date(rng) +
                    ", Sam <sam@obrien-plumbing.net> wrote:\n";
  const int quoted = between(rng, 2, 12);
  for (int l = 0; l < quoted; ++l) out += "> " + sentence(rng, between(rng, 5, 12)) + "\n";
  return out;
}

// Builds one to five Message-IDs as References, and In-Reply-To repeats the last one, found at the
// final '<'. Without html the reply is a single 8bit text/plain leaf. With html it is a
// multipart/alternative of the quoted text and the markup.
std::string reply(Rng& rng, bool html) {
  std::string refs;
  const int count = between(rng, 1, 5);
  for (int r = 0; r < count; ++r) refs += (r ? " " : "") + msgId(rng, "brindle-mail.net");
  std::string head = envelope(rng, pick(rng, kSenders), "Re: " + sentence(rng, between(rng, 3, 6))) +
                     "In-Reply-To: " + refs.substr(refs.rfind('<')) + "\nReferences: " + refs + "\n";
  std::string text = quotedReply(rng);
  if (!html) return head + leafHeader("text/plain", "utf-8", "8bit") + text;
  std::string markup = "<div dir=\"ltr\">" + paragraph(rng, 2) +
                       "<br><br>Thanks,<br>Pat</div><br>"
                       "<div class=\"gmail_quote\"><blockquote class=\"gmail_quote\" style=\"margin:0px 0px 0px "
                       "0.8ex;border-left:1px solid rgb(204,204,204);padding-left:1ex\">" +
                       paragraph(rng, 4) + "</blockquote></div>\n";
  return head + multipart("alternative", "000000000000" + std::to_string(rng() % 1000000000),
                          {textLeaf(text), htmlLeaf(markup)});
}

std::string attachmentLeaf(std::string_view type, std::string_view nameParams, std::string_view bytes,
                           std::string_view disposition) {
  // The Content-Type continues on a folded line holding the name parameter, which is given either
  // as name= or in RFC 2231 name*= form.
  return "Content-Type: " + std::string(type) + ";\n " + std::string(nameParams) +
         "\nContent-Transfer-Encoding: base64\nContent-Disposition: " + std::string(disposition) + "\n\n" +
         base64Lines(bytes);
}

// A mixed part holding the alternative body and a PDF-like attachment of 20000 to 80000 random
// bytes. Odd-numbered messages add a JPEG-like attachment with an RFC 2231 encoded name. The
// invoice month cycles 1 to 12 as i % 12 + 1.
std::string withAttachments(Rng& rng, int i) {
  std::string b = "----=_Part_" + std::to_string(i);
  std::string body =
      multipart("alternative", b + "_alt", {textLeaf(plainOf(rng, 1)), htmlLeaf("<p>" + paragraph(rng, 3) + "</p>")});
  std::vector<std::string> parts = {
      body, attachmentLeaf("application/pdf", "name=\"Invoice 2026-" + std::to_string(i % 12 + 1) + ".pdf\"",
                           randomBytes(rng, static_cast<size_t>(between(rng, 20000, 80000)), "%PDF-1.4\n"),
                           "attachment; filename=\"Invoice 2026-" + std::to_string(i % 12 + 1) + ".pdf\"")};
  if (i % 2) {
    parts.push_back(
        attachmentLeaf("image/jpeg", "name*=utf-8''Cr%C3%A8me%20br%C3%BBl%C3%A9e.jpg",
                       randomBytes(rng, static_cast<size_t>(between(rng, 10000, 40000)), "\xFF\xD8\xFF\xE0"),
                       "attachment; filename*=utf-8''Cr%C3%A8me%20br%C3%BBl%C3%A9e.jpg"));
  }
  return envelope(rng, pick(rng, kSenders), "Invoice " + std::to_string(i)) + multipart("mixed", b + "_mixed", parts);
}

// The HTML refers to one to three images by cid:, and each image leaf carries the matching
// Content-ID inside a related part. That related part is the second alternative, after a text
// leaf.
std::string withInlineImages(Rng& rng, int i) {
  std::string b = "----=_Part_" + std::to_string(i);
  int images = between(rng, 1, 3);
  std::string html = "<html><body><p>" + paragraph(rng, 2) + "</p>";
  std::vector<std::string> related;
  for (int k = 0; k < images; ++k) html += "<img src=\"cid:image" + std::to_string(k) + "@brindle\" width=\"300\">";
  related.push_back(htmlLeaf(html + "<p>" + paragraph(rng, 2) + "</p></body></html>"));
  for (int k = 0; k < images; ++k) {
    related.push_back(
        "Content-ID: <image" + std::to_string(k) + "@brindle>\n" +
        attachmentLeaf("image/png", "name=\"image" + std::to_string(k) + ".png\"",
                       randomBytes(rng, static_cast<size_t>(between(rng, 5000, 30000)), "\x89PNG\r\n\x1a\n"),
                       "inline; filename=\"image" + std::to_string(k) + ".png\""));
  }
  return envelope(rng, pick(rng, kSenders), "Photos from " + sentence(rng, 2)) +
         multipart("alternative", b + "_alt", {textLeaf(plainOf(rng, 1)), multipart("related", b + "_rel", related)});
}

std::string legacy(Rng& rng, int i) {
  // Cycles through the seven samples by message number.
  const Legacy& l = kLegacy[static_cast<size_t>(i % static_cast<int>(kLegacy.size()))];
  std::string text;
  const int lines = between(rng, 3, 12);
  for (int line = 0; line < lines; ++line) text += std::string(l.text) + " " + std::to_string(line) + "\n";
  if (l.html) text = "<html><body><p>" + text + "</p></body></html>\n";
  // Conversion happens after the optional HTML wrapping, so the markup goes through the charset
  // too. The result is then encoded as the sample's transfer names, and passed through unchanged
  // for 7bit.
  std::string bytes = convertTo(text, l.charset);
  std::string content = std::string_view(l.transfer) == "base64"             ? base64Lines(bytes)
                        : std::string_view(l.transfer) == "quoted-printable" ? quotedPrintable(bytes)
                                                                             : bytes;
  // The subject is the text's first word, up to the first space, converted and encoded. A text
  // with no space, like the Japanese and Chinese samples, gives its whole text.
  std::string subject = encodedWord(l.charset, convertTo(std::string(l.text.substr(0, l.text.find(' '))), l.charset));
  return envelope(rng, pick(rng, kSenders), subject) +
         leafHeader(l.html ? "text/html" : "text/plain", l.charset, l.transfer) + content;
}

// Turns every LF into CRLF. The reserve allows for one line end per 40 bytes.
std::string crlf(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 40);
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// Each kind is built with LF line ends and converted to CRLF once here, the form stored messages
// take.
std::string storedMessage(Rng& rng, int i) {
  switch (kindOf(i)) {
    case Kind::Newsletter: return crlf(newsletter(rng, i));
    case Kind::Reply: return crlf(reply(rng, false));
    case Kind::HtmlReply: return crlf(reply(rng, true));
    case Kind::Attachments: return crlf(withAttachments(rng, i));
    case Kind::InlineImages: return crlf(withInlineImages(rng, i));
    case Kind::Legacy: return crlf(legacy(rng, i));
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// Base64 with '=' padding, breaking lines after 76 characters, which is every 57 input bytes; any
// non-empty output ends with LF. Example: 4 bytes make one full group, then a group from one byte
// written as two characters and two '='.
std::string base64Lines(std::string_view bytes) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes.size() * 4 / 3 + bytes.size() / 57 + 4);
  size_t line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    if ((line += 4) == 76) {
      out += '\n';
      line = 0;
    }
  }
  if (line) out += '\n';
  return out;
}

std::string quotedPrintable(std::string_view text) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c == '\n') {
      out += '\n';
      column = 0;
      continue;
    }
    // A space or tab before a line end, or at the end of the text, is escaped so that it survives
    // at the end of a line.
    bool spaceAtEnd = (c == ' ' || c == '\t') && (i + 1 == text.size() || text[i + 1] == '\n');
    bool plain = c >= 32 && c < 127 && c != '=' && !spaceAtEnd;
    size_t width = plain ? 1 : 3;
    // Adds a soft break before any character that would pass column 75, so lines including the '='
    // are at most 76 characters. An escape is never split across a break.
    if (column + width > 75) {
      out += "=\n";
      column = 0;
    }
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    column += width;
  }
  return out;
}

std::string convertTo(std::string_view utf8, const char* charset) {
  // An unknown charset leaves the text in UTF-8.
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  // Output room is four bytes per input byte, plus 16 for the shift sequences of stateful
  // charsets.
  std::string in(utf8), out(utf8.size() * 4 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t left = in.size(), room = out.size();
  // On failure iconv stops at the input it cannot convert. Skipping one byte and retrying drops
  // it, so a multibyte character is dropped byte by byte.
  while (left > 0 && iconv(cd, &src, &left, &dst, &room) == static_cast<size_t>(-1)) {
    ++src;  // a character the charset cannot hold is left out
    --left;
  }
  iconv(cd, nullptr, nullptr, &dst, &room);  // the shift back to ASCII of stateful charsets
  iconv_close(cd);
  // room is the space left unused, so this trims the output to the converted bytes.
  out.resize(out.size() - room);
  return out;
}

}  // namespace bm::bench
