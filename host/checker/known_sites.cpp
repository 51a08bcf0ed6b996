#include "checker/known_sites.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "checker/text_rules.h"

namespace bm::checker {
namespace {

using text::equalsIgnoreCase;
using text::lowerAscii;

struct Row {
  std::string_view needle;
  std::string_view label;
};

// Searched in the lower-cased raw page, markup and scripts included, since
// booking widgets are usually embedded by script. A needle is a booking
// domain, a path on a larger site's domain, or a stem ending in "." that
// matches under any top-level domain.
constexpr std::array<Row, 50> kBooking{{
    {"calendly.com", "Calendly"},
    {"acuityscheduling.com", "Acuity Scheduling"},
    {"squareup.com/appointments", "Square Appointments"},
    {"book.squareup.com", "Square Appointments"},
    {"square.site/book", "Square Appointments"},
    {"booksy.com", "Booksy"},
    {"vagaro.com", "Vagaro"},
    {"fresha.com", "Fresha"},
    {"mindbodyonline.com", "Mindbody"},
    {"mindbody.io", "Mindbody"},
    {"opentable.", "OpenTable"},
    {"resy.com", "Resy"},
    {"sevenrooms.com", "SevenRooms"},
    {"exploretock.com", "Tock"},
    {"quandoo.", "Quandoo"},
    {"thefork.", "TheFork"},
    {"lafourchette.", "TheFork"},
    {"yelp.com/reservations", "Yelp Reservations"},
    {"zocdoc.com", "Zocdoc"},
    {"janeapp.com", "Jane"},
    {"setmore.com", "Setmore"},
    {"simplybook.", "SimplyBook.me"},
    {"schedulicity.com", "Schedulicity"},
    {"booker.com", "Booker"},
    {"gettimely.com", "Timely"},
    {"phorest.com", "Phorest"},
    {"styleseat.com", "StyleSeat"},
    {"glossgenius.com", "GlossGenius"},
    {"youcanbook.me", "YouCanBookMe"},
    {"appointy.com", "Appointy"},
    {"doctolib.", "Doctolib"},
    {"treatwell.", "Treatwell"},
    {"planity.com", "Planity"},
    {"zenoti.com", "Zenoti"},
    {"joinblvd.com", "Boulevard"},
    {"wellnessliving.com", "WellnessLiving"},
    {"glofox.com", "Glofox"},
    {"pike13.com", "Pike13"},
    {"momence.com", "Momence"},
    {"bookeo.com", "Bookeo"},
    {"checkfront.com", "Checkfront"},
    {"fareharbor.com", "FareHarbor"},
    {"cloudbeds.com", "Cloudbeds"},
    {"siteminder.com", "SiteMinder"},
    {"nexhealth.com", "NexHealth"},
    {"localmed.com", "LocalMed"},
    {"tidycal.com", "TidyCal"},
    {"meetings.hubspot.com", "HubSpot Meetings"},
    {"calendar.google.com/calendar/appointments", "Google Calendar"},
    {"booking.com", "Booking.com"},
}};

// Host names (the domain itself or any sub-domain) and the network's label.
constexpr std::array<Row, 10> kSocial{{
    {"facebook.com", "facebook"},
    {"fb.com", "facebook"},
    {"instagram.com", "instagram"},
    {"tiktok.com", "tiktok"},
    {"linkedin.com", "linkedin"},
    {"x.com", "x"},
    {"twitter.com", "x"},
    {"youtube.com", "youtube"},
    {"youtu.be", "youtube"},
    {"pinterest.com", "pinterest"},
}};

// Every booking needle has a "." with at least two characters before it.
// Rather than one search of the page per needle, the page's dots are visited
// once and only the needles whose two characters before their first dot
// hash alike are compared there.
class BookingFinder {
 public:
  BookingFinder() {
    for (size_t i = 0; i < kBooking.size(); ++i) {
      size_t dot = kBooking[i].needle.find('.');
      dot_[i] = dot;
      candidates_[slot(kBooking[i].needle, dot)] |= uint64_t{1} << i;
    }
  }

  // Bit i set: row i of the booking table occurs in the page, ASCII case
  // ignored (as in the lower-cased page, without making one).
  uint64_t find(std::string_view page) const {
    static_assert(kBooking.size() <= 64);
    const uint64_t all = (uint64_t{1} << kBooking.size()) - 1;
    uint64_t found = 0;
    const char* base = page.data();
    size_t p = 2;
    while (p < page.size() && found != all) {
      const void* hit = std::memchr(base + p, '.', page.size() - p);
      if (!hit) break;
      p = static_cast<size_t>(static_cast<const char*>(hit) - base);
      for (uint64_t c = candidates_[slot(page, p)] & ~found; c; c &= c - 1) {
        size_t i = static_cast<size_t>(std::countr_zero(c));
        std::string_view needle = kBooking[i].needle;
        if (p >= dot_[i] && equalsIgnoreCase(page.substr(p - dot_[i], needle.size()), needle)) {
          found |= uint64_t{1} << i;
        }
      }
      ++p;
    }
    return found;
  }

 private:
  static constexpr size_t kSlots = 4096;

  static size_t slot(std::string_view s, size_t dot) {
    unsigned a = static_cast<uint8_t>(lowerAscii(s[dot - 2])), b = static_cast<uint8_t>(lowerAscii(s[dot - 1]));
    return (a * 67 + b) % kSlots;
  }

  std::array<size_t, kBooking.size()> dot_{};
  std::array<uint64_t, kSlots> candidates_{};
};

}  // namespace

std::vector<std::string_view> bookingServices(std::string_view page) {
  static const BookingFinder finder;
  const uint64_t rows = finder.find(page);
  std::vector<std::string_view> labels;
  for (size_t i = 0; i < kBooking.size(); ++i) {
    if (rows >> i & 1) labels.push_back(kBooking[i].label);
  }
  std::sort(labels.begin(), labels.end());
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  return labels;
}

std::string_view socialNetwork(std::string_view href) {
  std::string link = text::asciiLower(text::trim(href));
  std::string_view rest = link;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    return {};
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  host = host.substr(0, host.find(':'));
  for (const auto& row : kSocial) {
    bool match = host == row.needle ||
                 (host.size() > row.needle.size() && host.ends_with(row.needle) &&
                  host[host.size() - row.needle.size() - 1] == '.');
    if (!match) continue;
    for (std::string_view share : {"/sharer", "/share?", "intent/tweet", "/plugins/"}) {
      if (link.find(share) != std::string::npos) return {};
    }
    return row.label;
  }
  return {};
}

}  // namespace bm::checker
