/*
 * Turns the store's result records into JSON objects for the interface, with keys in the fixed
 * order they are inserted here. The container forms build arrays by calling the single-record
 * forms, so Info nests Entry objects and Removed nests Archive objects.
 */
#include "store/records.h"

namespace bm::store {

OrderedJson toJson(const Entry& e) {
  return {{"id", e.id}, {"bytes", e.bytes}, {"savedAt", e.savedAt}};
}

OrderedJson toJson(const CloseNote& n) { return {{"at", n.at}, {"error", n.error}}; }

OrderedJson toJson(const Info& i) {
  OrderedJson entries = OrderedJson::array();
  for (const auto& e : i.entries) entries.push_back(toJson(e));
  OrderedJson j = {{"dir", i.dir}, {"maxBytes", i.maxBytes}, {"entries", std::move(entries)},
                   {"encrypted", i.encrypted}};
  // The key is present only when Open took a close note; otherwise it is left out rather than
  // written as null.
  if (i.unsavedAtClose) j["unsavedAtClose"] = toJson(*i.unsavedAtClose);
  return j;
}

OrderedJson toJson(const ReadResult& r) {
  OrderedJson j = {{"found", r.found}, {"data", r.data}};
  // Written only when true, so an ordinary read gives found, data, bytes and savedAt in that
  // order.
  if (r.recovered) j["recovered"] = true;
  j["bytes"] = r.bytes;
  j["savedAt"] = r.savedAt;
  return j;
}

OrderedJson toJson(const WriteResult& w) { return {{"bytes", w.bytes}, {"savedAt", w.savedAt}}; }

OrderedJson toJson(const Archive& a) {
  return {{"name", a.name}, {"id", a.id}, {"tag", a.tag}, {"bytes", a.bytes}, {"savedAt", a.savedAt}};
}

OrderedJson toJson(const std::vector<Archive>& list) {
  OrderedJson j = OrderedJson::array();
  for (const auto& a : list) j.push_back(toJson(a));
  return j;
}

OrderedJson toJson(const Removed& r) {
  return {{"id", r.id}, {"found", r.found}, {"moved", toJson(r.moved)}, {"archiveDir", r.archiveDir}};
}

}  // namespace bm::store
