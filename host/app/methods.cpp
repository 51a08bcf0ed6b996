/*
 * Maps method names from the interface to engine calls and checks their arguments before they run.
 * The constructor fills a table with a group of entries for each engine it was given; call looks a
 * name up, hands unchecked methods the raw arguments, and otherwise checks the list's length and
 * each argument's kind before running either run, which gets text views, or runJson, which gets
 * the checked JSON. Every answer is a CallResult: a rejection text that starts with a code word,
 * or a resolved value. everyName and rejectionCodes describe the whole interface without any
 * engine.
 */
#include "app/methods.h"

#include <openssl/crypto.h>

#include <iterator>
#include <set>

#include "app/save_pdf.h"
#include "base/base64.h"
#include "htmlfile/writer.h"
#include "checker/checker.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "osm/client.h"
#include "seal/seal.h"
#include "store/store.h"

namespace bm::app {
namespace {

// Bounds in bytes: a secret of up to 4096, and its sealed base64 form of up to 8192.
constexpr size_t kMaxSecretBytes = 4096;
constexpr size_t kMaxSealedSecretBytes = 8192;

template <class T>
CallResult passThrough(const Result<T>& r) {
  if (!r) return CallResult::reject(r.error().text());
  return CallResult::resolve(store::toJson(*r));
}

CallResult secretFail(const Error& e) {
  // Sorts a sealing failure into one of three rejections by its code; any code other than locked
  // or unavailable reads as io.
  if (e.is(code::locked)) return CallResult::reject("locked: this secret was encrypted for another user or computer");
  if (e.is(code::unavailable)) {
    return CallResult::reject("unavailable: this computer has no protected storage");
  }
  return CallResult::reject("io: the system couldn't encrypt or decrypt the secret");
}

// Names a JSON value's kind for rejection texts, as in "must be text, not a number"; anything not
// matched before the end is an object.
std::string describe(const Json& v) {
  if (v.is_string()) return "text";
  if (v.is_number()) return "a number";
  if (v.is_boolean()) return "true or false";
  if (v.is_null()) return "null";
  if (v.is_array()) return "a list";
  return "an object";
}

// The service is checked before the rest of the request is read, so a call
// for the other method's services gets the bare refusal whatever else it
// carries.
CallResult gatewayFetch(osm::Client& client, const ContextPtr& ctx, const Json& request,
                        bool (*admits)(std::string_view)) {
  auto service = request.find("service");
  // A missing, non-text or unadmitted service all give the same invalid-request text, before
  // requestFromJson sees the rest.
  if (service == request.end() || !service->is_string() || !admits(service->get_ref<const std::string&>())) {
    return CallResult::reject(std::string(osm::kInvalidRequest));
  }
  auto req = osm::requestFromJson(request);
  if (!req) return CallResult::reject(req.error().message);
  // Request and fetch errors pass on their message field rather than text().
  auto res = client.Fetch(ctx, *req);
  if (!res) return CallResult::reject(res.error().message);
  return CallResult::resolve(osm::toJson(*res));
}

// A whole number: an integer, or a number without a fraction within range.
std::optional<int64_t> wholeNumber(const Json& v) {
  // Integers above int64's range are stored unsigned: too large for any use.
  if (v.is_number_unsigned()) {
    // Unsigned values up to INT64_MAX convert; anything larger is out of range.
    auto u = v.get<uint64_t>();
    return u <= static_cast<uint64_t>(INT64_MAX) ? std::optional<int64_t>(static_cast<int64_t>(u)) : std::nullopt;
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (!v.is_number_float()) return std::nullopt;
  double d = v.get<double>();
  // d != d is true only for NaN. The 9.2e18 bounds lie inside int64's range, so the cast is
  // defined; 3.0 gives 3, while 3.5 casts to 3, which differs from 3.5, so it is refused.
  if (d != d || d < -9.2e18 || d > 9.2e18 || d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
  return static_cast<int64_t>(d);
}

// Relies on call having checked that argument i is text.
const std::string& textAt(const Json& a, size_t i) { return a[i].get_ref<const std::string&>(); }
// Relies on call having checked argument i as a Uid, within 0 to 0xFFFFFFFF, so the narrowing
// keeps the value.
uint32_t uidAt(const Json& a, size_t i) { return static_cast<uint32_t>(*wholeNumber(a[i])); }

CallResult resolved(const Result<OrderedJson>& r) {
  if (!r) return CallResult::reject(r.error().text());
  return CallResult::resolve(*r);
}

CallResult done(const bm::Status& st) { return st ? CallResult::resolve() : CallResult::reject(st.error().text()); }

using Table = std::map<std::string, Methods::Method, std::less<>>;
using A = Methods::Arg;

// The groups of methods, one per engine. A group only captures its engine,
// so a table built with absent engines still names every method.

void addStore(Table& table, store::Store* s) {
  // Each run gets views in the order of params: a[0] is the first argument, a[1] the second, and
  // so on.
  table["StoreOpen"] = {.run = [s](const auto&) { return passThrough(s->Open()); }};
  table["StoreRead"] = {.params = {A::Name}, .run = [s](const auto& a) { return passThrough(s->Read(a[0])); }};
  table["StoreWrite"] = {.params = {A::Name, A::Text},
                         .run = [s](const auto& a) { return passThrough(s->Write(a[0], a[1])); }};
  table["StoreArchive"] = {.params = {A::Name, A::Name, A::Text},
                           .run = [s](const auto& a) { return passThrough(s->SaveArchive(a[0], a[1], a[2])); }};
  table["StoreArchives"] = {.params = {A::Name}, .run = [s](const auto& a) { return passThrough(s->Archives(a[0])); }};
  table["StoreReadArchive"] = {.params = {A::Name}, .run = [s](const auto& a) {
                                 auto r = s->ReadArchive(a[0]);
                                 if (!r) return CallResult::reject(r.error().text());
                                 // The archive result is wrapped in OrderedJson directly rather
                                 // than going through store::toJson.
                                 return CallResult::resolve(OrderedJson(std::move(*r)));
                               }};
  table["StoreRemove"] = {.params = {A::Name}, .run = [s](const auto& a) { return passThrough(s->Remove(a[0])); }};
  // The close handshake must end even on a malformed answer; one that is
  // not a text cannot say "all saved", so it is kept as a failure.
  table["StoreCloseReady"] = {.params = {A::Text}, .runUnchecked = [s](const Json& args) {
                                bool text = args.is_array() && args.size() == 1 && args[0].is_string();
                                // A malformed answer is passed on as the text "invalid", and the
                                // call still resolves so the handshake can finish.
                                s->CloseReady(text ? args[0].get_ref<const std::string&>() : "invalid");
                                return CallResult::resolve();
                              }};
}

void addSealing(Table& table) {
  // Sealing has no engine object; these entries call the free functions sealSecret and openSecret
  // below.
  table["SealSecret"] = {.params = {A::Text}, .run = [](const auto& a) { return sealSecret(a[0]); }};
  table["OpenSecret"] = {.params = {A::Text}, .run = [](const auto& a) { return openSecret(a[0]); }};
}

void addGateway(Table& table, osm::Client* g, const ContextPtr& ctx) {
  table["OsmFetch"] = {.params = {A::Record}, .runJson = [g, ctx](const Json& a) {
                         // Both gateway methods share gatewayFetch and differ only in the
                         // admission test, so each refuses the other's services.
                         return gatewayFetch(*g, ctx, a[0], osm::isMapService);
                       }};
  table["ToolFetch"] = {.params = {A::Record}, .runJson = [g, ctx](const Json& a) {
                          return gatewayFetch(*g, ctx, a[0], osm::isToolService);
                        }};
}

// The site methods answer every call with a record: an argument that is not
// a text reads as an empty address, which the record reports.
std::string textOrEmpty(const Json& args, size_t i) {
  // A missing or non-text argument reads as "", so a call with too few arguments still reaches the
  // checker.
  return args.is_array() && args.size() > i && args[i].is_string() ? args[i].get<std::string>() : std::string();
}

void addChecker(Table& table, checker::Checker* c, const ContextPtr& ctx) {
  // runUnchecked skips call's list and type checks, so these methods always resolve, with the
  // checker's record.
  table["SiteCheck"] = {.params = {A::Text}, .runUnchecked = [c, ctx](const Json& a) {
                          return CallResult::resolve(checker::toJson(c->Check(ctx, textOrEmpty(a, 0))));
                        }};
  table["SiteSource"] = {.params = {A::Text}, .runUnchecked = [c, ctx](const Json& a) {
                           return CallResult::resolve(checker::toJson(c->Source(ctx, textOrEmpty(a, 0))));
                         }};
  table["SitePage"] = {.params = {A::Text, A::Text}, .runUnchecked = [c, ctx](const Json& a) {
                         return CallResult::resolve(checker::toJson(c->Page(ctx, textOrEmpty(a, 0), textOrEmpty(a, 1))));
                       }};
  table["SiteAudit"] = {.params = {A::Text}, .runUnchecked = [c, ctx](const Json& a) {
                          return CallResult::resolve(checker::toJson(c->Audit(ctx, textOrEmpty(a, 0))));
                        }};
}

void addWriter(Table& table, htmlfile::Writer* w) {
  table["OpenHtml"] = {.params = {A::Name, A::Text}, .run = [w](const auto& a) {
                         // The page is written first and opened only when writing succeeded;
                         // either step's error text becomes the rejection.
                         auto path = w->Write(a[0], a[1]);
                         if (!path) return CallResult::reject(path.error().text());
                         if (auto opened = w->Open(*path); !opened) return CallResult::reject(opened.error().text());
                         return CallResult::resolve();
                       }};
}

void addPdf(Table& table, const PdfSaver* p) {
  table["SavePdf"] = {.params = {A::Name, A::Text}, .run = [p](const auto& a) {
                        // Resolves with the path the saver reports.
                        auto path = p->Save(a[0], a[1]);
                        if (!path) return CallResult::reject(path.error().text());
                        return CallResult::resolve(OrderedJson(std::move(*path)));
                      }};
}

// The mail methods pass the engine's answers and error texts through
// unchanged; the numbers were checked before they run.
void addMail(Table& table, mail::Engine* m) {
  // Converts a successful engine result with mail::toJson and keeps an error as it is, for
  // resolved to turn into a rejection.
  auto json = [](const auto& r) -> Result<OrderedJson> {
    if (!r) return std::unexpected(r.error());
    return mail::toJson(*r);
  };
  table["MailConnect"] = {.params = {A::Record, A::Text}, .runJson = [m, json](const Json& a) {
                            auto config = mail::configFromJson(a[0]);
                            // configFromJson's own error is replaced by a fixed text naming the
                            // argument.
                            if (!config) return CallResult::reject("invalid: argument 1 of MailConnect is not mail settings");
                            return resolved(json(m->Connect(*config, textAt(a, 1))));
                          }};
  table["MailStatus"] = {.run = [m](const auto&) { return CallResult::resolve(mail::toJson(m->Status())); }};
  table["MailDisconnect"] = {.run = [m](const auto&) { return done(m->Disconnect()); }};
  table["MailList"] = {.params = {A::Text, A::Integer}, .runJson = [m, json](const Json& a) {
                         // call checked the count as a whole number, so the dereference always has
                         // a value.
                         return resolved(json(m->List(textAt(a, 0), *wholeNumber(a[1]))));
                       }};
  table["MailBody"] = {.params = {A::Text, A::Uid}, .runJson = [m, json](const Json& a) {
                         return resolved(json(m->BodyOf(textAt(a, 0), uidAt(a, 1))));
                       }};
  table["MailAttachment"] = {.params = {A::Text, A::Uid, A::Integer}, .runJson = [m](const Json& a) {
                               // The attachment is resolved as a JSON value directly, without
                               // mail::toJson.
                               auto r = m->Attachment(textAt(a, 0), uidAt(a, 1), *wholeNumber(a[2]));
                               if (!r) return CallResult::reject(r.error().text());
                               return CallResult::resolve(OrderedJson(std::move(*r)));
                             }};
  table["MailSend"] = {.params = {A::Record}, .runJson = [m, json](const Json& a) {
                         auto out = mail::outgoingFromJson(a[0]);
                         // Unlike MailConnect, this passes the message's own error text on.
                         if (!out) return CallResult::reject(out.error().text());
                         return resolved(json(m->Send(*out)));
                       }};
  table["MailFlag"] = {.params = {A::Text, A::Uid, A::Text}, .runJson = [m](const Json& a) {
                         // Flag and Move resolve with no value on success.
                         return done(m->Flag(textAt(a, 0), uidAt(a, 1), textAt(a, 2)));
                       }};
  table["MailMove"] = {.params = {A::Text, A::Uid, A::Text}, .runJson = [m](const Json& a) {
                         return done(m->Move(textAt(a, 0), uidAt(a, 1), textAt(a, 2)));
                       }};
}

// The words a rejection starts with besides the mail engine's vocabulary.
constexpr std::string_view kRejectionCodes[] = {
    code::invalid,     code::tooLarge,    code::io,         code::diskFull,   code::corrupt,
    code::locked,      code::unavailable, code::empty,      code::notHtml,    code::writeFailed,
    code::openFailed,  code::printFailed,
};

}  // namespace

CallResult sealSecret(std::string_view secret) {
  // Refuses an empty secret or one over 4096 bytes before sealing; the sealed bytes are returned
  // as base64 text.
  if (secret.empty() || secret.size() > kMaxSecretBytes) {
    return CallResult::reject("invalid: a secret is 1 to 4096 characters");
  }
  auto sealed = seal::Seal(secret, seal::kAuthenticatorPurpose);
  if (!sealed) return secretFail(sealed.error());
  return CallResult::resolve(OrderedJson(base64Encode(*sealed)));
}

CallResult openSecret(std::string_view text) {
  const char* notSealed = "invalid: not a sealed secret";
  // The length is checked before decoding, so oversized input is never decoded.
  if (text.empty() || text.size() > kMaxSealedSecretBytes) return CallResult::reject(notSealed);
  auto bytes = base64Decode(text);
  // Text that does not decode, or decodes to nothing, gets the same refusal as an oversized one.
  if (!bytes || bytes->empty()) return CallResult::reject(notSealed);
  auto opened = seal::Open(*bytes, seal::kAuthenticatorPurpose);
  if (!opened) return secretFail(opened.error());
  // An opened secret larger than sealSecret accepts is wiped and refused as not sealed.
  if (opened->size() > kMaxSecretBytes) {
    OPENSSL_cleanse(opened->data(), opened->size());
    return CallResult::reject(notSealed);
  }
  CallResult r = CallResult::resolve(OrderedJson(*opened));
  // The opened bytes are wiped once the result has been built from them.
  OPENSSL_cleanse(opened->data(), opened->size());
  return r;
}

Methods::Methods(Engines e) {
  // Without a context the gateway and checker methods use the background context.
  ContextPtr ctx = e.context ? e.context : Context::background();
  // Only groups whose engine is present are added, so names() lists just the methods this instance
  // can run; sealing is only tested, not passed on.
  if (e.store) addStore(table_, e.store);
  if (e.sealing) addSealing(table_);
  if (e.gateway) addGateway(table_, e.gateway, ctx);
  if (e.checker) addChecker(table_, e.checker, ctx);
  if (e.writer) addWriter(table_, e.writer);
  if (e.mail) addMail(table_, e.mail);
  if (e.pdf) addPdf(table_, e.pdf);
}

std::vector<std::string> Methods::everyName() {
  // Built only to be named: no method of this table ever runs.
  Table all;
  addStore(all, nullptr);
  addSealing(all);
  addGateway(all, nullptr, nullptr);
  addChecker(all, nullptr, nullptr);
  addWriter(all, nullptr);
  addMail(all, nullptr);
  addPdf(all, nullptr);
  std::vector<std::string> out;
  // The names come out in the map's sorted order.
  for (const auto& [name, m] : all) out.push_back(name);
  return out;
}

std::vector<std::string> Methods::rejectionCodes() {
  // The set merges duplicates and sorts the words after the mail engine's codes are added to the
  // fixed list.
  std::set<std::string> words(std::begin(kRejectionCodes), std::end(kRejectionCodes));
  for (const auto& entry : mail::vocabulary()) words.emplace(entry.code);
  return {words.begin(), words.end()};
}

std::vector<std::string> Methods::names() const {
  std::vector<std::string> out;
  for (const auto& [name, m] : table_) out.push_back(name);
  return out;
}

CallResult Methods::call(std::string_view name, const Json& args) const {
  auto it = table_.find(name);
  // An unknown name is refused before any argument is looked at.
  if (it == table_.end()) return CallResult::reject("invalid: there is no method " + std::string(name));
  const Method& m = it->second;
  // Unchecked methods get args as they came, even when it is not a list.
  if (m.runUnchecked) return m.runUnchecked(args);
  if (!args.is_array()) return CallResult::reject("invalid: the arguments of " + it->first + " must be a list");
  // For example, three arguments to MailList give "invalid: MailList takes 2 arguments, not 3"; a
  // one-parameter method drops the s.
  if (args.size() != m.params.size()) {
    return CallResult::reject("invalid: " + it->first + " takes " + std::to_string(m.params.size()) + " argument" +
                              (m.params.size() == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
  }
  std::vector<std::string_view> values;  // views: a document can be 64 MiB
  values.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    // Integer takes any whole number in int64's range; Uid also needs 0 to 0xFFFFFFFF. A refused
    // number is quoted as given, any other value by its kind.
    if (m.params[i] == Arg::Integer || m.params[i] == Arg::Uid) {
      auto n = wholeNumber(args[i]);
      bool ok = n && (m.params[i] == Arg::Integer || (*n >= 0 && *n <= 0xFFFFFFFFll));
      if (!ok) {
        return CallResult::reject("invalid: argument " + std::to_string(i + 1) + " of " + it->first + " must be " +
                                  (m.params[i] == Arg::Uid ? "a message number" : "a whole number") + ", not " +
                                  (args[i].is_number() ? dumpJson(args[i]) : describe(args[i])));
      }
      // An empty view keeps each later text at its own position; runJson reads the number from
      // args.
      values.emplace_back();
      continue;
    }
    if (m.params[i] == Arg::Record) {
      if (!args[i].is_object()) {
        return CallResult::reject("invalid: argument " + std::to_string(i + 1) + " of " + it->first +
                                  " must be an object, not " + describe(args[i]));
      }
      values.emplace_back();  // read by runJson; keeps the positions of the others
      continue;
    }
    if (!args[i].is_string()) {
      return CallResult::reject("invalid: argument " + std::to_string(i + 1) + " of " + it->first +
                                " must be text, not " + describe(args[i]));
    }
    const auto& s = args[i].get_ref<const std::string&>();
    // Only Name arguments refuse a NUL; a Text argument may contain one.
    if (m.params[i] == Arg::Name && s.find('\0') != std::string::npos) {
      return CallResult::reject("invalid: argument " + std::to_string(i + 1) + " of " + it->first +
                                " can't contain a NUL character");
    }
    // The view points into args, which stays alive for the run below.
    values.push_back(s);
  }
  try {
    // A runJson entry takes precedence over run and gets the checked JSON rather than the views.
    if (m.runJson) return m.runJson(args);
    return m.run(values);
  } catch (const std::exception& ex) {
    // Engines return errors as values; this only catches the unforeseen
    // (allocation failure), which must not take the host down.
    return CallResult::reject(std::string("io: ") + ex.what());
  }
}

}  // namespace bm::app
