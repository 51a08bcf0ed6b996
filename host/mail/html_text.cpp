/*
 * Converts HTML to plain text by feeding the tokenizer's stream to a Converter. The Converter maps
 * each tag name to a group that decides whether the tag adds line breaks, a bullet or a space,
 * hides content, keeps raw spacing, or opens a link. Text goes to the output and, while any link
 * is open, also to LinkText, so a closing link can decide in time proportional to its address
 * whether to append " (address)". finish() then trims line ends, squeezes blank-line runs and
 * trims the whole. snippetOf uses htmlToText only when the plain text is blank.
 */
#include "mail/html_text.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mail/html_tokens.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

enum class Group { None, Break, Blank, Line, Item, Cell, Pre, Hidden, Link };

// Exact linear comparison over a fixed table. Tags not listed, such as textarea, fall to None.
Group groupOf(std::string_view tag) {
  struct Row {
    std::string_view tag;
    Group group;
  };
  static constexpr Row kRows[] = {
      {"br", Group::Break},        {"p", Group::Blank},         {"ul", Group::Blank},
      {"ol", Group::Blank},        {"hr", Group::Blank},        {"h1", Group::Blank},
      {"h2", Group::Blank},        {"h3", Group::Blank},        {"h4", Group::Blank},
      {"h5", Group::Blank},        {"h6", Group::Blank},        {"blockquote", Group::Blank},
      {"table", Group::Blank},     {"div", Group::Line},        {"section", Group::Line},
      {"article", Group::Line},    {"header", Group::Line},     {"footer", Group::Line},
      {"address", Group::Line},    {"dt", Group::Line},         {"dd", Group::Line},
      {"tr", Group::Line},         {"li", Group::Item},         {"td", Group::Cell},
      {"th", Group::Cell},         {"pre", Group::Pre},         {"head", Group::Hidden},
      {"title", Group::Hidden},    {"style", Group::Hidden},    {"script", Group::Hidden},
      {"noscript", Group::Hidden}, {"template", Group::Hidden}, {"a", Group::Link},
  };
  for (const Row& r : kRows) {
    if (r.tag == tag) return r.group;
  }
  return Group::None;
}

// What every open link has collected. All open links receive the same
// appends, so they share one stream and each remembers where it began;
// `lastSolid_[i]` is one past the last non-space byte in the first i+1
// bytes, which lets a closing link trim its text without scanning it. Both
// keep the work per closing link to the length of its address.
class LinkText {
 public:
  struct Open {
    std::string href;
    size_t begin;
  };

  bool empty() const { return open_.empty(); }

  // Each link records where the shared stream stood when it opened. Everything appended later
  // belongs to every open link.
  void push(std::string href) { open_.push_back({std::move(href), stream_.size()}); }

  void append(std::string_view s) {
    if (open_.empty()) return;
    size_t base = stream_.size();
    stream_.append(s);
    // solid carries over from the previous append, so a chunk made only of spaces still points at
    // the last non-space byte before it.
    size_t solid = lastSolid_.empty() ? 0 : lastSolid_.back();
    for (size_t i = 0; i < s.size();) {
      // A space spanning n bytes is stepped over as one unit and leaves solid unchanged. Any other
      // byte moves solid just past itself. For example, appending "a b" at base 0 gives lastSolid_
      // [1,1,3].
      size_t n = spaceAt(s, i);
      size_t len = n ? n : 1;
      if (!n) solid = base + i + 1;
      // One entry per byte, so lastSolid_ stays as long as stream_. The i + k bound stops at the
      // chunk's end.
      for (size_t k = 0; k < len && i + k < s.size(); ++k) lastSolid_.push_back(solid);
      i += len;
    }
  }

  // Pops the innermost link: its address and whether its trimmed text is
  // non-empty and differs from `shown`.
  std::pair<std::string, bool> pop(std::string_view shownOf(std::string_view)) {
    Open link = std::move(open_.back());
    open_.pop_back();
    std::string_view shown = shownOf(link.href);
    // The popped link's text runs to the end of the stream, so the last entry is one past its last
    // non-space byte. end <= begin means it collected only space.
    size_t end = lastSolid_.empty() ? 0 : lastSolid_.back();
    bool hasText = end > link.begin;
    bool same = hasText && textEquals(link.begin, end, shown);
    // Emptying the buffers when the outermost link closes keeps them from growing across links
    // that are not nested.
    if (open_.empty()) {
      stream_.clear();
      lastSolid_.clear();
    }
    return {std::move(link.href), hasText && !same};
  }

 private:
  // Whether stream_[begin, end) trimmed equals s, given that `end` is one
  // past its last non-space byte.
  bool textEquals(size_t begin, size_t end, std::string_view s) const {
    if (s.empty() || end - begin < s.size()) return false;
    size_t start = end - s.size();
    if (std::string_view(stream_).substr(start, s.size()) != s) return false;
    if (spaceAt(s, 0)) return false;  // trimmed text never starts with a space
    // Everything between the link's start and `start` must be space.
    return start == begin || lastSolid_[start - 1] <= begin;
  }

  std::vector<Open> open_;
  std::string stream_;
  std::vector<uint32_t> lastSolid_;
};

// Only the exact lower-case "mailto:" prefix is dropped. The same form is compared with the link
// text and printed in the note.
std::string_view shownAddress(std::string_view href) {
  if (href.starts_with("mailto:")) href.remove_prefix(7);
  return href;
}

class Converter : public html::TokenSink {
 public:
  void token(const html::Token& t) override {
    switch (t.kind) {
      case html::Token::Kind::Text: return text(t.text);
      case html::Token::Kind::StartTag: return startTag(t);
      case html::Token::Kind::EndTag: return endTag(t.name);
      default: return;
    }
  }

  std::string finish() const;

 private:
  // Every output byte also reaches the open links, so bullets and cell spaces added inside a link
  // become part of its text.
  void add(std::string_view s) {
    out_.append(s);
    links_.append(s);
  }

  // Counts up to n line feeds already ending the output and adds only the rest, so stacked block
  // tags never give more than n. For example, with "a\n" and n 2, one is added. Nothing is added
  // to an empty output.
  void endWithBreaks(size_t n) {
    if (out_.empty()) return;
    size_t have = 0;
    while (have < n && have < out_.size() && out_[out_.size() - 1 - have] == '\n') ++have;
    out_.append(n - have, '\n');
  }

  void text(std::string_view s) {
    if (skip_ > 0) return;
    // Inside pre, text is kept as is, including spaces and line breaks.
    if (pre_ != 0) return add(s);
    // The leading space is dropped after a space or line feed, or at the start, so whitespace also
    // collapses across tags.
    std::string c = collapseSpace(s);
    std::string_view v = c;
    if (v.starts_with(' ') && (out_.empty() || out_.back() == ' ' || out_.back() == '\n')) {
      v.remove_prefix(1);
    }
    add(v);
  }

  void startTag(const html::Token& t) {
    switch (groupOf(t.name)) {
      case Group::Hidden:
        // skip_ counts open hidden elements, and text is dropped while it is above zero. A
        // self-closing one is not counted, so it hides nothing.
        if (!t.selfClosing) ++skip_;
        return;
      case Group::Link: {
        if (t.selfClosing) return;
        std::string_view href;
        for (const auto& a : t.attrs) {
          // Later href attributes replace earlier ones. A link without one is pushed with an empty
          // address, which later fails the web check.
          if (a.name == "href") href = a.value;
        }
        links_.push(std::string(trimSpace(href)));
        return;
      }
      case Group::Item:
        endWithBreaks(1);
        // The U+2022 bullet and a space, starting on a fresh line.
        return add("\xE2\x80\xA2 ");
      case Group::Cell: return add(" ");
      case Group::Pre:
        endWithBreaks(1);
        ++pre_;
        return;
      // Break, Blank, Line and None.
      default: return both(groupOf(t.name));
    }
  }

  void endTag(std::string_view name) {
    switch (groupOf(name)) {
      case Group::Hidden:
        // A stray end tag cannot drive the count below zero.
        if (skip_ > 0) --skip_;
        return;
      case Group::Link: return closeLink();
      case Group::Pre:
        endWithBreaks(1);
        --pre_;
        return;
      default: return both(groupOf(name));
    }
  }

  // The groups that act the same on start and end tags.
  void both(Group g) {
    if (g == Group::Break) out_ += '\n';
    if (g == Group::Blank) endWithBreaks(2);
    if (g == Group::Line) endWithBreaks(1);
  }

  void closeLink() {
    if (links_.empty()) return;
    auto [href, differs] = links_.pop(shownAddress);
    // Only the first seven bytes are lowered, enough for "mailto:". "http" also covers https.
    std::string lowered = asciiLower(href.substr(0, 7));
    bool web = lowered.starts_with("http") || lowered.starts_with("mailto:");
    // Non-web schemes, and links whose text is empty or equals the shown address, get no note.
    if (!web || !differs) return;
    std::string note = " (";
    note += shownAddress(href);
    note += ')';
    add(note);
  }

  std::string out_;
  long skip_ = 0;
  long pre_ = 0;
  LinkText links_;
};

std::string Converter::finish() const {
  std::string joined;
  joined.reserve(out_.size());
  size_t i = 0;
  // <= makes the text after the last line feed, possibly empty, a final line.
  while (i <= out_.size()) {
    size_t nl = out_.find('\n', i);
    if (nl == std::string::npos) nl = out_.size();
    // Trailing spaces and tabs are dropped but leading ones stay, so indentation from pre
    // survives.
    size_t end = nl;
    while (end > i && (out_[end - 1] == ' ' || out_[end - 1] == '\t')) --end;
    joined.append(out_, i, end - i);
    if (nl < out_.size()) joined += '\n';
    i = nl + 1;
  }
  // Runs of three or more line feeds become two.
  std::string squeezed;
  squeezed.reserve(joined.size());
  std::string_view rest = joined;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    squeezed.append(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    size_t run = rest.find_first_not_of('\n', nl);
    if (run == std::string_view::npos) run = rest.size();
    // For example, "a\n\n\nb" keeps two line feeds, and a single one stays single.
    squeezed.append(std::min<size_t>(run - nl, 2), '\n');
    rest.remove_prefix(run);
  }
  return std::string(trimSpace(squeezed));
}

}  // namespace

std::string htmlToText(std::string_view html) {
  // Blank input returns at once, without tokenizing.
  if (trimSpace(html).empty()) return "";
  Converter c;
  html::tokenize(html, c);
  return c.finish();
}

std::string snippetOf(std::string_view text, std::string_view html) {
  // The plain text is used unless it is blank. Otherwise the HTML's text is the source.
  std::string source = trimSpace(text).empty() ? htmlToText(html) : std::string(text);
  std::string kept;
  std::string_view rest = source;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = trimSpace(rest.substr(0, nl));
    // A line is counted as quoted when it starts with ">" after trimming.
    if (!line.empty() && !line.starts_with('>')) {
      kept.append(line);
      kept += ' ';
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::string result(trimSpace(collapseSpace(kept)));
  // When every line was quoted or blank, the whole source collapsed is used instead, so a message
  // that is only a quotation still has a preview.
  if (result.empty()) result = std::string(trimSpace(collapseSpace(source)));
  // The table test expects 150 x, a line feed and 20 y to come out as the 150 x followed by "…",
  // with no part of the y run kept.
  return truncateRunes(result, 160);
}

}  // namespace bm::mail
