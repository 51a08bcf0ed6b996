// bmctl mail: the mail engine from a shell, over the same code the program
// runs.
//
//   bmctl mail connect --dir DIR --config FILE [--ca FILE] < password
//   bmctl mail status --dir DIR
//   bmctl mail list ROLE [--limit N] --dir DIR [--ca FILE]
//   bmctl mail flag ROLE UID WORD --dir DIR [--ca FILE]
//   bmctl mail move ROLE UID TARGET --dir DIR [--ca FILE]
//   bmctl mail body ROLE UID --dir DIR [--ca FILE]
//   bmctl mail attachment ROLE UID INDEX --dir DIR [--ca FILE]   its bytes on standard output
//   bmctl mail send --dir DIR [--ca FILE] < outgoing.json
//   bmctl mail disconnect --dir DIR
//   bmctl mail errors                  the vocabulary as JSON
//
// The password comes on standard input, never as an argument, where any
// user of the machine could read it; one final line break is not part of
// it. Records and errors print as the program's page receives them.

#include <openssl/crypto.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/json.h"
#include "bmctl/commands.h"
#include "bmctl/stdin_read.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "net/transfer.h"

namespace bm::bmctl {
namespace {

struct Options {
  std::vector<std::string> words;
  std::map<std::string, std::string> flags;  // --dir, --config, --ca, --limit
};

std::optional<Options> splitOptions(const Args& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].starts_with("--")) {
      if (i + 1 == args.size()) return std::nullopt;
      o.flags[args[i].substr(2)] = args[i + 1];
      ++i;
    } else {
      o.words.push_back(args[i]);
    }
  }
  return o;
}

int print(const OrderedJson& j) {
  std::string text = dumpJson(j, 2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int printStatus(const bm::Status& st) {
  if (!st) return printError(st.error().text());
  std::puts("{}");
  return 0;
}

std::optional<int64_t> number(const std::string& s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

int errorsCommand() {
  OrderedJson list = OrderedJson::array();
  for (const auto& v : mail::vocabulary()) {
    OrderedJson row;
    row["code"] = v.code;
    row["message"] = v.format;
    if (!v.altFormat.empty()) row["altMessage"] = v.altFormat;
    list.push_back(std::move(row));
  }
  return print(list);
}

std::optional<mail::Engine> engineFor(const Options& o, std::string& problem) {
  auto dir = o.flags.find("dir");
  if (dir == o.flags.end()) {
    problem = "--dir DIR is required";
    return std::nullopt;
  }
  mail::EngineOptions e;
  e.dir = dir->second;
  if (auto ca = o.flags.find("ca"); ca != o.flags.end()) {
    auto pem = readFileCapped(ca->second, 1 << 20);
    e.roots = pem ? net::loadRoots(*pem) : nullptr;
    if (!e.roots) {
      problem = "cannot read the certificates in " + ca->second;
      return std::nullopt;
    }
  }
  return std::optional<mail::Engine>(std::in_place, std::move(e));
}

int connect(mail::Engine& engine, const Options& o) {
  auto file = o.flags.find("config");
  if (file == o.flags.end()) return usage("bmctl mail connect --dir DIR --config FILE < password");
  auto text = readFileCapped(file->second, 1 << 20);
  auto j = text ? parseJson(*text) : std::nullopt;
  auto config = j ? mail::configFromJson(*j) : std::nullopt;
  if (!config) return printError("invalid: " + file->second + " does not hold mail settings");
  auto password = readStdin(4096);
  if (!password) return printError(password.error().text());
  if (password->ends_with('\n')) password->pop_back();
  if (password->ends_with('\r')) password->pop_back();
  auto st = engine.Connect(*config, *password);
  OPENSSL_cleanse(password->data(), password->size());
  if (!st) return printError(st.error().text());
  return print(mail::toJson(*st));
}

}  // namespace

int mailAccountCommand(const Args& args) {
  const std::string help =
      "bmctl mail connect|status|list|body|attachment|send|flag|move|disconnect --dir DIR [--ca FILE] ... | "
      "bmctl mail errors";
  auto o = splitOptions(args);
  if (!o || o->words.empty()) return usage(help);
  const auto& w = o->words;
  if (w[0] == "errors" && w.size() == 1) return errorsCommand();
  std::string problem;
  auto engine = engineFor(*o, problem);
  if (!engine) return usage(problem);
  if (w[0] == "connect" && w.size() == 1) return connect(*engine, *o);
  if (w[0] == "status" && w.size() == 1) return print(mail::toJson(engine->Status()));
  if (w[0] == "disconnect" && w.size() == 1) return printStatus(engine->Disconnect());
  if (w[0] == "list" && w.size() == 2) {
    auto limit = o->flags.contains("limit") ? number(o->flags.at("limit")) : std::optional<int64_t>(50);
    if (!limit) return usage("--limit takes a whole number");
    auto r = engine->List(w[1], *limit);
    if (!r) return printError(r.error().text());
    return print(mail::toJson(*r));
  }
  if (w[0] == "body" && w.size() == 3) {
    auto uid = number(w[2]);
    if (!uid || *uid < 0 || *uid > 0xFFFFFFFFll) return usage("UID is a message number");
    auto b = engine->BodyOf(w[1], static_cast<uint32_t>(*uid));
    if (!b) return printError(b.error().text());
    return print(mail::toJson(*b));
  }
  if (w[0] == "attachment" && w.size() == 4) {
    auto uid = number(w[2]);
    auto index = number(w[3]);
    if (!uid || *uid < 0 || *uid > 0xFFFFFFFFll || !index) return usage("UID and INDEX are whole numbers");
    auto a = engine->Attachment(w[1], static_cast<uint32_t>(*uid), *index);
    if (!a) return printError(a.error().text());
    auto bytes = base64Decode(*a);
    if (!bytes) return printError("io: the attachment did not decode");
    std::fwrite(bytes->data(), 1, bytes->size(), stdout);
    return 0;
  }
  if (w[0] == "send" && w.size() == 1) {
    auto text = readStdin(size_t{64} << 20);
    if (!text) return printError(text.error().text());
    auto j = parseJson(*text);
    if (!j) return printError("invalid: the message is not JSON");
    auto out = mail::outgoingFromJson(*j);
    if (!out) return printError(out.error().text());
    auto sent = engine->Send(*out);
    if (!sent) return printError(sent.error().text());
    return print(mail::toJson(*sent));
  }
  if ((w[0] == "flag" || w[0] == "move") && w.size() == 4) {
    auto uid = number(w[2]);
    if (!uid || *uid < 0 || *uid > 0xFFFFFFFFll) return usage("UID is a message number");
    auto id = static_cast<uint32_t>(*uid);
    return printStatus(w[0] == "flag" ? engine->Flag(w[1], id, w[3]) : engine->Move(w[1], id, w[3]));
  }
  return usage(help);
}

}  // namespace bm::bmctl
