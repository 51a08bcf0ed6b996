// bmctl mail: the mail reader from the command line, no network.
//
//   bmctl mail parse FILE.eml   the message's list header and opened body
//                               as {"header": ..., "body": ...}
//   bmctl mail text             HTML on standard input, its plain text out
//
// A message whose header block is malformed prints the engine's
// "unreadable" error and exits 1.

#include <cstdio>
#include <string>

#include "base/atomic_file.h"
#include "base/error.h"
#include "base/json.h"
#include "bmctl/commands.h"
#include "bmctl/stdin_read.h"
#include "mail/body.h"
#include "mail/header_of.h"
#include "mail/html_text.h"
#include "mail/reader.h"

namespace bm::bmctl {
namespace {

// The engine downloads nothing larger.
constexpr size_t kMaxMessage = 52'428'800;

int fault(const std::string& text) {
  std::fprintf(stderr, "bmctl mail: %s\n", text.c_str());
  return 2;
}

int parseFile(const std::string& file) {
  auto raw = readFileCapped(file, kMaxMessage);
  if (!raw) {
    const ReadFailure& f = raw.error();
    if (f.kind == ReadFailure::TooLarge) return printError("too_large: " + file + " is over 50 MB");
    if (f.kind == ReadFailure::Grew) return fault(file + " grew while it was read");
    return fault("cannot read " + file + ": " + errnoText(f.err));
  }
  auto parsed = mail::parseMessage(*raw);
  if (!parsed) return printError("unreadable: This message couldn't be read.");
  mail::Header h = mail::headerOf(parsed->header, 0);
  mail::Body b = mail::body(*parsed, "", 0);
  h.snippet = mail::snippetOf(parsed->text, parsed->html);
  h.hasAttachments = !b.attachments.empty();
  h.size = static_cast<int64_t>(raw->size());
  OrderedJson out = OrderedJson::object();
  out["header"] = mail::toJson(h);
  out["body"] = mail::toJson(b);
  std::string text = dumpJson(out) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int htmlText() {
  auto html = readStdin(size_t{256} << 20);
  if (!html) return printError(html.error().text());
  std::string text = mail::htmlToText(*html);
  if (!text.empty()) text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace

int mailCommand(const Args& args) {
  const std::string help = "bmctl mail parse FILE.eml | bmctl mail text < page.html";
  if (args.size() == 2 && args[0] == "parse") return parseFile(args[1]);
  if (args.size() == 1 && args[0] == "text") return htmlText();
  if (!args.empty() && args[0] != "parse" && args[0] != "text") return mailAccountCommand(args);
  return usage(help);
}

}  // namespace bm::bmctl
