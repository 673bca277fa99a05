#include "runinspect/identity.h"

#include <array>
#include <unordered_map>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "runinspect/report.h"

namespace tamso::runinspect {

TAMSO_JSON_RECORD_FIELDS(FieldSource) {
  field("kind", &Self::kind);
  field("path", &Self::path);
  field("key_path", &Self::key_path);
  field("column", &Self::column, kOmitEmpty);
  field("row_id", &Self::row_id, kOptional);
}

TAMSO_JSON_RECORD_FIELDS(IdentityField) {
  field("kind", &Self::kind);
  field("label", &Self::label);
  field("value", &Self::value);
  field("source", &Self::source);
  field("first_seen_step", &Self::first_seen_step);
  field("last_seen_step", &Self::last_seen_step);
  field("rotated", &Self::rotated);
  field("vendor", &Self::vendor, kOmitEmpty);
}

namespace {

struct VendorRule {
  std::string_view suffix;
  std::string_view vendor;
  std::string_view label;
};

constexpr std::array<VendorRule, 22> vendorRules{{
    {"com.statsig.internalstore.stableidkey", "Statsig", "Statsig stable ID"},
    {"segment.anonymousid", "Segment", "Segment anonymous ID"},
    {"segmentanonymousid", "Segment", "Segment anonymous ID"},
    {"sardinesessionkey", "Sardine", "Sardine session key"},
    {"viewerintercomhash", "Intercom", "Intercom user identity hash"},
    {"intercom_user_id", "Intercom", "Intercom user ID"},
    {"amplitude_user_id", "Amplitude", "Amplitude user ID"},
    {"amplitude_device_id", "Amplitude", "Amplitude device ID"},
    {"mp_distinct_id", "Mixpanel", "Mixpanel distinct ID"},
    {"mp_user_id", "Mixpanel", "Mixpanel user ID"},
    {"posthog_distinct_id", "PostHog", "PostHog distinct ID"},
    {"posthog_anonymous_id", "PostHog", "PostHog anonymous ID"},
    {"launchdarkly_user_id", "LaunchDarkly", "LaunchDarkly user ID"},
    {"_ldid", "LaunchDarkly", "LaunchDarkly device ID"},
    {"exponea_telemetry_install_id", "Exponea", "Exponea install ID"},
    {"firinstallationsiid", "Firebase", "Firebase Installations ID"},
    {"firinstallations.iid", "Firebase", "Firebase Installations ID"},
    {"sentry_user_id", "Sentry", "Sentry user ID"},
    {"sentry_session_id", "Sentry", "Sentry session ID"},
    {"datadog_user_id", "Datadog", "Datadog user ID"},
    {"datadog_session_id", "Datadog", "Datadog session ID"},
    {"newrelic_user_id", "New Relic", "New Relic user ID"},
}};

const std::unordered_map<std::string_view, std::string_view>& roleFlagKeys() {
  static const std::unordered_map<std::string_view, std::string_view> keys{
      {"viewerisadmin", "isAdmin"},
      {"isadmin", "isAdmin"},
      {"viewerismanager", "isManager"},
      {"ismanager", "isManager"},
      {"viewerisowner", "isOwner"},
      {"isowner", "isOwner"},
      {"viewerissupport", "isSupport"},
      {"issupport", "isSupport"},
      {"viewerissuspended", "isSuspended"},
      {"issuspended", "isSuspended"},
      {"viewerisinvestigating", "isInvestigating"},
      {"isstaff", "isStaff"},
      {"viewerisstaff", "isStaff"},
      {"ismember", "isMember"},
      {"viewerismember", "isMember"},
      {"is_admin", "isAdmin"},
      {"is_manager", "isManager"},
      {"is_owner", "isOwner"},
      {"is_staff", "isStaff"},
  };
  return keys;
}

constexpr std::array<std::string_view, 10> localizationSegmentTokens{
    "strings",       "i18n",        "l10n",         "localized",    "localization",
    "localizations", "translation", "translations", "string_table", "stringtable"};

bool endsWithAny(std::string_view s, std::initializer_list<std::string_view> suffixes) {
  for (std::string_view suffix : suffixes) {
    if (s.ends_with(suffix)) return true;
  }
  return false;
}

std::string_view lastSegment(std::string_view path) {
  size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

struct identityAcc {
  IdentityField field;
  int64_t first_step = 0;
  int64_t last_step = 0;
  base::json::Value first_value;
  base::json::Value last_value;
};

}  // namespace

bool pathIndicatesLocalization(std::string_view lower) {
  size_t pos = 0;
  while (true) {
    size_t dot = lower.find('.', pos);
    std::string_view segment =
        lower.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    for (std::string_view token : localizationSegmentTokens) {
      if (segment == token) return true;
    }
    if (segment.ends_with("-strings") || segment.ends_with("-i18n")) return true;
    if (dot == std::string_view::npos) return false;
    pos = dot + 1;
  }
}

bool looksLikeEmail(std::string_view text) {
  size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0 || at == text.size() - 1) return false;
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '.' && i != text.size() - 1) return true;
  }
  return false;
}

bool equalValues(const base::json::Value& a, const base::json::Value& b) {
  if (a.is_null() && b.is_null()) return true;
  if (a.is_string() && b.is_string()) return a.get<std::string>() == b.get<std::string>();
  if (a.is_boolean() && b.is_boolean()) return a.get<bool>() == b.get<bool>();
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  return false;
}

std::optional<IdentityField> classifyIdentity(const std::string& key_path,
                                              const base::json::Value& value) {
  if (value.is_null() || value.is_discarded()) return std::nullopt;
  std::string lower = base::text::ToLower(key_path);
  std::string_view leaf = lastSegment(lower);
  if (pathIndicatesLocalization(lower)) return std::nullopt;
  const bool text = value.is_string() && !value.get_ref<const std::string&>().empty();
  IdentityField f;
  f.value = value;
  for (const VendorRule& rule : vendorRules) {
    if (lower.ends_with(rule.suffix) && text) {
      f.kind = "vendor";
      f.label = std::string(rule.label);
      f.vendor = std::string(rule.vendor);
      return f;
    }
  }
  if (auto it = roleFlagKeys().find(leaf); it != roleFlagKeys().end() && value.is_boolean()) {
    f.kind = "role";
    f.label = std::string(it->second);
    return f;
  }
  if (!text) return std::nullopt;
  f.label = std::string(lastSegment(key_path));
  const std::string& s = value.get_ref<const std::string&>();
  if (leaf.ends_with("email") && looksLikeEmail(s)) {
    f.kind = "email";
  } else if (endsWithAny(leaf, {"username", "displayname"})) {
    f.kind = "username";
  } else if (endsWithAny(leaf, {"userid", "userids"}) || leaf == "uid" ||
             leaf == "viewer_user_id") {
    f.kind = "user";
  } else if (leaf.find("activeaccount") != std::string_view::npos || leaf.ends_with("accountid")) {
    f.kind = "account";
  } else if (endsWithAny(leaf, {"orgid", "organizationid", "workspaceid", "teamid", "tenantid",
                                "companyid", "businessid", "bizid"})) {
    f.kind = "org";
  } else {
    return std::nullopt;
  }
  return f;
}

std::vector<IdentityField> DetectIdentity(const std::vector<DeviceStateLine>& lines,
                                          const StepIndexer& indexer,
                                          const IdentityOptions& options) {
  std::unordered_map<std::string, identityAcc> acc;
  std::vector<std::string> order;
  ForEachKeptLine(lines, indexer, options.AtStep, [&](const DeviceStateLine& line, int64_t step) {
    if (!line.changed) return;
    for (const auto& entry : *line.changed) {
      const std::string& path = entry.first;
      const auto& change = entry.second;
      if (change.kind != "plist" || !change.values) continue;
      walkPlist(*change.values, "", [&](const std::string& key_path, const base::json::Value& v) {
        std::optional<IdentityField> hit = classifyIdentity(key_path, v);
        if (!hit) return;
        std::string key = "plist|" + path + "|" + key_path;
        auto [it, fresh] = acc.try_emplace(key);
        identityAcc& a = it->second;
        if (fresh) {
          hit->source = FieldSource{"plist", path, key_path, "", std::nullopt};
          a.field = std::move(*hit);
          a.first_step = a.last_step = step;
          a.first_value = a.last_value = v;
          order.push_back(key);
          return;
        }
        if (step < a.first_step) {
          a.first_step = step;
          a.first_value = v;
        }
        if (step > a.last_step) {
          a.last_step = step;
          a.last_value = v;
        }
      });
    }
  });
  std::vector<IdentityField> out;
  out.reserve(order.size());
  for (const std::string& key : order) {
    identityAcc& a = acc.at(key);
    IdentityField f = std::move(a.field);
    f.value = a.last_value;
    f.first_seen_step = a.first_step;
    f.last_seen_step = a.last_step;
    f.rotated = !equalValues(a.first_value, a.last_value);
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<IdentityField> SummaryHighlights(const std::vector<IdentityField>& fields) {
  std::vector<IdentityField> out;
  for (const IdentityField& f : fields) {
    if (f.kind == "org" || f.kind == "user" || f.kind == "email" || f.kind == "account" ||
        f.kind == "username") {
      out.push_back(f);
    } else if (f.kind == "role" && f.value.is_boolean()) {
      std::string label = base::text::ToLower(f.label);
      if (f.value.get<bool>() || label.find("suspended") != std::string::npos ||
          label.find("investigating") != std::string::npos) {
        out.push_back(f);
      }
    }
  }
  return out;
}

std::vector<IdentityField> DetectIdentityHighlights(const std::vector<DeviceStateLine>& lines,
                                                    const Report& report) {
  if (lines.empty()) return {};
  MapIndexer indexer = IndexerFromReport(report);
  return SummaryHighlights(DetectIdentity(lines, indexer, IdentityOptions{}));
}

}  // namespace tamso::runinspect
