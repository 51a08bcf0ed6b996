#include "mail/compose/inline_images.h"

#include <re2/re2.h>

#include <map>

#include "mail/compose/decode_base64.h"
#include "mail/compose/random_token.h"
#include "mail/text.h"

namespace bm::mail {

namespace {

// The opening of a data-URL image source. The payload runs to the next
// quote of the same kind; it is found by hand, since the regular
// expression engine would track a multi-megabyte submatch far more slowly.
// Latin-1 lets sender HTML that is not UTF-8 through unchanged.
const RE2& imageSource() {
  static const RE2 re = [] {
    RE2::Options o;
    o.set_case_sensitive(false);
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return RE2(R"re(\b(src\s*=\s*)(["'])data:image/(png|jpg|jpeg|gif|webp);base64,)re", o);
  }();
  return re;
}

std::string_view view(const re2::StringPiece& p) { return {p.data(), p.size()}; }

struct Found {
  size_t start = 0, end = 0;  // the whole match, closing quote included
  std::string_view src;       // "src", "=" and the spaces, as written
  std::string_view subtype, payload;
};

bool findNext(std::string_view html, size_t from, Found& f) {
  re2::StringPiece input(html.data(), html.size());
  re2::StringPiece m[4];
  while (from < html.size() && imageSource().Match(input, from, html.size(), RE2::UNANCHORED, m, 4)) {
    f.start = static_cast<size_t>(m[0].data() - html.data());
    size_t open = f.start + m[0].size();
    size_t close = html.find(m[2][0], open);
    if (close != std::string_view::npos) {
      f.end = close + 1;
      f.src = view(m[1]);
      f.subtype = view(m[3]);
      f.payload = html.substr(open, close - open);
      return true;
    }
    from = f.start + 1;  // unclosed: the search goes on as if this were text
  }
  return false;
}

Result<InlineImage> newImage(std::string_view subtype, std::string bytes, size_t number, RandomSource& random) {
  auto token = randomToken(12, random);
  if (!token) return std::unexpected(token.error());
  std::string sub = asciiLower(subtype);
  std::string ext = sub == "jpeg" ? "jpg" : sub;
  return InlineImage{*token + std::string(kContentIdSuffix), "image-" + std::to_string(number) + "." + ext,
                     "image/" + (sub == "jpg" ? std::string("jpeg") : sub), std::move(bytes)};
}

}  // namespace

Result<ExtractedImages> extractInlineImages(std::string_view html, RandomSource& random) {
  ExtractedImages out;
  std::map<std::string, std::string, std::less<>> seen;  // payload → content id
  size_t pos = 0;
  Found f;
  while (findNext(html, pos, f)) {
    out.html.append(html, pos, f.start - pos);
    pos = f.end;
    auto known = seen.find(f.payload);
    if (known == seen.end()) {
      auto bytes = decodeBase64(f.payload);
      if (!bytes || bytes->empty() || bytes->size() > kMaxInlineImage) {
        out.html.append(html, f.start, f.end - f.start);
        continue;
      }
      auto img = newImage(f.subtype, std::move(*bytes), out.images.size() + 1, random);
      if (!img) return std::unexpected(img.error());
      known = seen.emplace(std::string(f.payload), img->contentId).first;
      out.images.push_back(std::move(*img));
    }
    out.html += f.src;
    out.html += "\"cid:" + known->second + "\"";
  }
  out.html.append(html, pos, std::string_view::npos);
  return out;
}

}  // namespace bm::mail
