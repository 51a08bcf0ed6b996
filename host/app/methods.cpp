#include "app/methods.h"

#include <openssl/crypto.h>

#include "app/save_pdf.h"
#include "base/base64.h"
#include "htmlfile/writer.h"
#include "checker/checker.h"
#include "mail/engine/engine.h"
#include "osm/client.h"
#include "seal/seal.h"
#include "store/store.h"

namespace bm::app {
namespace {

constexpr size_t kMaxSecretBytes = 4096;
constexpr size_t kMaxSealedSecretBytes = 8192;

template <class T>
CallResult passThrough(const Result<T>& r) {
  if (!r) return CallResult::reject(r.error().text());
  return CallResult::resolve(store::toJson(*r));
}

CallResult secretFail(const Error& e) {
  if (e.is(code::locked)) return CallResult::reject("locked: this secret was encrypted for another user or computer");
  if (e.is(code::unavailable)) {
    return CallResult::reject("unavailable: this computer has no protected storage");
  }
  return CallResult::reject("io: the system couldn't encrypt or decrypt the secret");
}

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
  if (service == request.end() || !service->is_string() || !admits(service->get_ref<const std::string&>())) {
    return CallResult::reject(std::string(osm::kInvalidRequest));
  }
  auto req = osm::requestFromJson(request);
  if (!req) return CallResult::reject(req.error().message);
  auto res = client.Fetch(ctx, *req);
  if (!res) return CallResult::reject(res.error().message);
  return CallResult::resolve(osm::toJson(*res));
}

// A whole number: an integer, or a number without a fraction within range.
std::optional<int64_t> wholeNumber(const Json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_unsigned()) return std::nullopt;  // above int64's range
  if (!v.is_number_float()) return std::nullopt;
  double d = v.get<double>();
  if (d != d || d < -9.2e18 || d > 9.2e18 || d != static_cast<double>(static_cast<int64_t>(d))) return std::nullopt;
  return static_cast<int64_t>(d);
}

const std::string& textAt(const Json& a, size_t i) { return a[i].get_ref<const std::string&>(); }
uint32_t uidAt(const Json& a, size_t i) { return static_cast<uint32_t>(*wholeNumber(a[i])); }

CallResult resolved(const Result<OrderedJson>& r) {
  if (!r) return CallResult::reject(r.error().text());
  return CallResult::resolve(*r);
}

CallResult done(const bm::Status& st) { return st ? CallResult::resolve() : CallResult::reject(st.error().text()); }

// The mail methods pass the engine's answers and error texts through
// unchanged; the numbers were checked before they run.
void addMail(std::map<std::string, Methods::Method, std::less<>>& table, mail::Engine* m) {
  using A = Methods::Arg;
  auto json = [](const auto& r) -> Result<OrderedJson> {
    if (!r) return std::unexpected(r.error());
    return mail::toJson(*r);
  };
  table["MailConnect"] = {{A::Record, A::Text}, {}, [m, json](const Json& a) {
                            auto config = mail::configFromJson(a[0]);
                            if (!config) return CallResult::reject("invalid: argument 1 of MailConnect is not mail settings");
                            return resolved(json(m->Connect(*config, textAt(a, 1))));
                          }};
  table["MailStatus"] = {{}, [m](const auto&) { return CallResult::resolve(mail::toJson(m->Status())); }};
  table["MailDisconnect"] = {{}, [m](const auto&) { return done(m->Disconnect()); }};
  table["MailList"] = {{A::Text, A::Integer}, {}, [m, json](const Json& a) {
                         return resolved(json(m->List(textAt(a, 0), *wholeNumber(a[1]))));
                       }};
  table["MailBody"] = {{A::Text, A::Uid}, {}, [m, json](const Json& a) {
                         return resolved(json(m->BodyOf(textAt(a, 0), uidAt(a, 1))));
                       }};
  table["MailAttachment"] = {{A::Text, A::Uid, A::Integer}, {}, [m](const Json& a) {
                               auto r = m->Attachment(textAt(a, 0), uidAt(a, 1), *wholeNumber(a[2]));
                               if (!r) return CallResult::reject(r.error().text());
                               return CallResult::resolve(OrderedJson(std::move(*r)));
                             }};
  table["MailSend"] = {{A::Record}, {}, [m, json](const Json& a) {
                         auto out = mail::outgoingFromJson(a[0]);
                         if (!out) return CallResult::reject(out.error().text());
                         return resolved(json(m->Send(*out)));
                       }};
  table["MailFlag"] = {{A::Text, A::Uid, A::Text}, {}, [m](const Json& a) {
                         return done(m->Flag(textAt(a, 0), uidAt(a, 1), textAt(a, 2)));
                       }};
  table["MailMove"] = {{A::Text, A::Uid, A::Text}, {}, [m](const Json& a) {
                         return done(m->Move(textAt(a, 0), uidAt(a, 1), textAt(a, 2)));
                       }};
}

}  // namespace

CallResult sealSecret(std::string_view secret) {
  if (secret.empty() || secret.size() > kMaxSecretBytes) {
    return CallResult::reject("invalid: a secret is 1 to 4096 characters");
  }
  auto sealed = seal::Seal(secret, seal::kAuthenticatorPurpose);
  if (!sealed) return secretFail(sealed.error());
  return CallResult::resolve(OrderedJson(base64Encode(*sealed)));
}

CallResult openSecret(std::string_view text) {
  const char* notSealed = "invalid: not a sealed secret";
  if (text.empty() || text.size() > kMaxSealedSecretBytes) return CallResult::reject(notSealed);
  auto bytes = base64Decode(text);
  if (!bytes || bytes->empty()) return CallResult::reject(notSealed);
  auto opened = seal::Open(*bytes, seal::kAuthenticatorPurpose);
  if (!opened) return secretFail(opened.error());
  if (opened->size() > kMaxSecretBytes) {
    OPENSSL_cleanse(opened->data(), opened->size());
    return CallResult::reject(notSealed);
  }
  CallResult r = CallResult::resolve(OrderedJson(*opened));
  OPENSSL_cleanse(opened->data(), opened->size());
  return r;
}

Methods::Methods(Engines e) {
  using A = Arg;
  if (auto* s = e.store) {
    table_["StoreOpen"] = {{}, [s](const auto&) { return passThrough(s->Open()); }};
    table_["StoreRead"] = {{A::Name}, [s](const auto& a) { return passThrough(s->Read(a[0])); }};
    table_["StoreWrite"] = {{A::Name, A::Text}, [s](const auto& a) { return passThrough(s->Write(a[0], a[1])); }};
    table_["StoreArchive"] = {{A::Name, A::Name, A::Text},
                              [s](const auto& a) { return passThrough(s->SaveArchive(a[0], a[1], a[2])); }};
    table_["StoreArchives"] = {{A::Name}, [s](const auto& a) { return passThrough(s->Archives(a[0])); }};
    table_["StoreReadArchive"] = {{A::Name}, [s](const auto& a) {
                                    auto r = s->ReadArchive(a[0]);
                                    if (!r) return CallResult::reject(r.error().text());
                                    return CallResult::resolve(OrderedJson(std::move(*r)));
                                  }};
    table_["StoreRemove"] = {{A::Name}, [s](const auto& a) { return passThrough(s->Remove(a[0])); }};
    // The close handshake must end even on a malformed answer; one that is
    // not a text cannot say "all saved", so it is kept as a failure.
    table_["StoreCloseReady"] = {{A::Text}, {}, {}, [s](const Json& args) {
                                   bool text = args.is_array() && args.size() == 1 && args[0].is_string();
                                   s->CloseReady(text ? args[0].get_ref<const std::string&>() : "invalid");
                                   return CallResult::resolve();
                                 }};
  }
  if (e.sealing) {
    table_["SealSecret"] = {{A::Text}, [](const auto& a) { return sealSecret(a[0]); }};
    table_["OpenSecret"] = {{A::Text}, [](const auto& a) { return openSecret(a[0]); }};
  }
  if (auto* g = e.gateway) {
    ContextPtr ctx = e.context ? e.context : Context::background();
    table_["OsmFetch"] = {{A::Record}, {}, [g, ctx](const Json& a) {
                            return gatewayFetch(*g, ctx, a[0], osm::isMapService);
                          }};
    table_["ToolFetch"] = {{A::Record}, {}, [g, ctx](const Json& a) {
                             return gatewayFetch(*g, ctx, a[0], osm::isToolService);
                           }};
  }
  if (auto* c = e.checker) {
    ContextPtr ctx = e.context ? e.context : Context::background();
    // The site methods answer every call with a record: an argument that is
    // not a text reads as an empty address, which the record reports.
    auto text = [](const Json& args, size_t i) {
      return args.is_array() && args.size() > i && args[i].is_string() ? args[i].get<std::string>() : std::string();
    };
    table_["SiteCheck"] = {{A::Text}, {}, {}, [c, ctx, text](const Json& a) {
                             return CallResult::resolve(checker::toJson(c->Check(ctx, text(a, 0))));
                           }};
    table_["SiteSource"] = {{A::Text}, {}, {}, [c, ctx, text](const Json& a) {
                              return CallResult::resolve(checker::toJson(c->Source(ctx, text(a, 0))));
                            }};
    table_["SitePage"] = {{A::Text, A::Text}, {}, {}, [c, ctx, text](const Json& a) {
                            return CallResult::resolve(checker::toJson(c->Page(ctx, text(a, 0), text(a, 1))));
                          }};
    table_["SiteAudit"] = {{A::Text}, {}, {}, [c, ctx, text](const Json& a) {
                             return CallResult::resolve(checker::toJson(c->Audit(ctx, text(a, 0))));
                           }};
  }
  if (auto* w = e.writer) {
    table_["OpenHtml"] = {{A::Name, A::Text}, [w](const auto& a) {
                            auto path = w->Write(a[0], a[1]);
                            if (!path) return CallResult::reject(path.error().text());
                            if (auto opened = w->Open(*path); !opened) return CallResult::reject(opened.error().text());
                            return CallResult::resolve();
                          }};
  }
  if (e.mail) addMail(table_, e.mail);
  if (const PdfSaver* p = e.pdf) {
    table_["SavePdf"] = {{A::Name, A::Text}, [p](const auto& a) {
                           auto path = p->Save(a[0], a[1]);
                           if (!path) return CallResult::reject(path.error().text());
                           return CallResult::resolve(OrderedJson(std::move(*path)));
                         }};
  }
}

std::vector<std::string> Methods::names() const {
  std::vector<std::string> out;
  for (const auto& [name, m] : table_) out.push_back(name);
  return out;
}

CallResult Methods::call(std::string_view name, const Json& args) const {
  auto it = table_.find(name);
  if (it == table_.end()) return CallResult::reject("invalid: there is no method " + std::string(name));
  const Method& m = it->second;
  if (m.runUnchecked) return m.runUnchecked(args);
  if (!args.is_array()) return CallResult::reject("invalid: the arguments of " + it->first + " must be a list");
  if (args.size() != m.params.size()) {
    return CallResult::reject("invalid: " + it->first + " takes " + std::to_string(m.params.size()) + " argument" +
                              (m.params.size() == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
  }
  std::vector<std::string_view> values;  // views: a document can be 64 MiB
  values.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (m.params[i] == Arg::Integer || m.params[i] == Arg::Uid) {
      auto n = wholeNumber(args[i]);
      bool ok = n && (m.params[i] == Arg::Integer || (*n >= 0 && *n <= 0xFFFFFFFFll));
      if (!ok) {
        return CallResult::reject("invalid: argument " + std::to_string(i + 1) + " of " + it->first + " must be " +
                                  (m.params[i] == Arg::Uid ? "a message number" : "a whole number") + ", not " +
                                  (args[i].is_number() ? dumpJson(args[i]) : describe(args[i])));
      }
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
    if (m.params[i] == Arg::Name && s.find('\0') != std::string::npos) {
      return CallResult::reject("invalid: argument " + std::to_string(i + 1) + " of " + it->first +
                                " can't contain a NUL character");
    }
    values.push_back(s);
  }
  try {
    if (m.runJson) return m.runJson(args);
    return m.run(values);
  } catch (const std::exception& ex) {
    // Engines return errors as values; this only catches the unforeseen
    // (allocation failure), which must not take the host down.
    return CallResult::reject(std::string("io: ") + ex.what());
  }
}

}  // namespace bm::app
