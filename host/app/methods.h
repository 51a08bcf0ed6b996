#pragma once
// The bound methods: the whole surface the page can call on the host. Each
// call arrives as a method name and a JSON array of arguments, is checked
// here once (arity, types, no NUL where a name becomes a file), and either
// resolves with a JSON value (or nothing) or rejects with a plain text.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"

namespace bm::store {
class Store;
}
namespace bm::htmlfile {
class Writer;
}
namespace bm::osm {
class Client;
}
namespace bm::checker {
class Checker;
}
namespace bm::mail {
class Engine;
}

namespace bm::app {

class PdfSaver;

// A resolved call carries its JSON result, or nothing for methods without
// one; a rejected call carries the text the page's promise rejects with.
struct CallResult {
  bool ok = true;
  std::optional<OrderedJson> value;
  std::string error;

  static CallResult resolve(std::optional<OrderedJson> v = std::nullopt) { return {true, std::move(v), {}}; }
  static CallResult reject(std::string text) { return {false, std::nullopt, std::move(text)}; }
};

// What the methods reach. An engine that is absent publishes no methods.
struct Engines {
  store::Store* store = nullptr;
  htmlfile::Writer* writer = nullptr;
  bool sealing = true;  // SealSecret / OpenSecret
  osm::Client* gateway = nullptr;  // OsmFetch / ToolFetch
  checker::Checker* checker = nullptr;  // SiteCheck / SiteSource / SitePage / SiteAudit
  // The application's lifetime context for calls that reach the network;
  // a background context when null.
  ContextPtr context = nullptr;
  const PdfSaver* pdf = nullptr;  // SavePdf
  mail::Engine* mail = nullptr;   // MailConnect, MailStatus, MailList ...
};

class Methods {
 public:
  explicit Methods(Engines engines);

  // The published names, sorted.
  std::vector<std::string> names() const;
  // Every name the host publishes when all its engines are present, sorted.
  static std::vector<std::string> everyName();
  // Every word a rejection's "code: message" text can start with, sorted.
  static std::vector<std::string> rejectionCodes();
  // Runs one call; never throws, whatever the arguments.
  CallResult call(std::string_view name, const Json& args) const;

  // Name: becomes part of a file name, so no NUL. Record: a JSON object.
  // Integer: a whole number. Uid: a message number, 0 to 4294967295.
  enum class Arg { Text, Name, Record, Integer, Uid };
  // Exactly one of the three runners is set.
  struct Method {
    std::vector<Arg> params = {};
    std::function<CallResult(const std::vector<std::string_view>&)> run = {};
    // Methods that take a record or a number get the checked arguments as
    // they came.
    std::function<CallResult(const Json&)> runJson = {};
    // Methods that must answer whatever they are given take the arguments
    // as they came, before any check.
    std::function<CallResult(const Json&)> runUnchecked = {};
  };

 private:
  std::map<std::string, Method, std::less<>> table_;
};

// The secret rules, usable without a page.
CallResult sealSecret(std::string_view secret);
CallResult openSecret(std::string_view sealed);

}  // namespace bm::app
