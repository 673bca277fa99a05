/*
 * Turns the texts a user types to narrow a graph query into apps, ids and times. The functions do
 * not depend on one another and share no state. None of them reports an error: a text that does
 * not fit gives an empty result or comes back unchanged, and the caller has to decide what that
 * means.
 */
#include "appgraph/scope.h"

#include <charconv>
#include <system_error>

#include "api/apps.h"
#include "base/text.h"
#include "base/uuid.h"

namespace tamso::appgraph {

std::vector<api::App> tovraAppCandidates(const std::vector<api::App>& apps, std::string_view text) {
  std::vector<api::App> exact;
  std::vector<api::App> partial;
  const std::string wanted = base::text::ToLower(text);
  for (const api::App& app : apps) {
    if (app.id == text || base::text::EqualFold(app.name, text)) {
      exact.push_back(app);
    } else if (base::text::ToLower(app.name).find(wanted) != std::string::npos) {
      partial.push_back(app);
    }
  }
  // One exact match hides the partial ones: "shop" with apps "Shop" and "Shop Admin" gives just
  // "Shop". An empty text is contained in every name.
  return exact.empty() ? partial : exact;
}

std::string tovraAppUUID(std::string_view text) {
  if (!base::IsCanonicalUUID(text)) return "";
  std::optional<std::string> canonical = base::CanonicalUUID(text);
  if (!canonical || !base::text::EqualFold(*canonical, text)) return "";
  return *canonical;
}

std::string tovraBuildIDFor(const std::vector<api::BuildVersion>& versions, std::string_view text) {
  for (const api::BuildVersion& v : versions) {
    if (v.id == text || v.version == text) return v.id;
  }
  return std::string(text);
}

std::string tovraSinceToTime(std::string_view text, const base::Time& now) {
  const std::string folded(base::text::TrimSpace(base::text::ToLower(text)));
  if (folded.size() <= 1) return std::string(text);
  const char unit = folded.back();
  std::string_view number(folded.data(), folded.size() - 1);
  // A leading decimal integer; what follows its digits is ignored.
  size_t skip = number.size() > 0 && number[0] == '+' ? 1 : 0;
  int64_t n = 0;
  // from_chars reads a minus sign but not a plus, hence the skip above. " 7D " is folded to "7d",
  // giving n = 7 and unit 'd', so 604800 seconds are taken off.
  auto [end, ec] = std::from_chars(number.data() + skip, number.data() + number.size(), n);
  if (ec != std::errc() || (skip == 1 && end == number.data() + 1)) return std::string(text);
  if (n <= 0 || (unit != 'd' && unit != 'h')) return std::string(text);
  const int64_t unit_seconds = unit == 'd' ? 86400 : 3600;
  int64_t seconds = 0;
  // A product beyond 64 bits, or a time before the zero of base::Time, leaves the text as it was.
  if (__builtin_mul_overflow(n, unit_seconds, &seconds) ||
      now.unix_seconds - base::Time::kZeroUnixSeconds < seconds) {
    return std::string(text);
  }
  base::Time then = base::Time::FromUnix(now.unix_seconds - seconds);
  return base::FormatRFC3339(then);
}

}  // namespace tamso::appgraph
