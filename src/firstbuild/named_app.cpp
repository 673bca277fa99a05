/*
 * Settles an app name to one app id within a platform. Names are compared in a canonical form, so
 * spelling variants meet. ensureNamedApp looks for a match first and creates only when it has
 * none, while createOrLinkAppByName creates first and looks up only after the service refuses
 * because the app exists. Nothing is kept between calls.
 */
#include "firstbuild/named_app.h"

#include <fmt/format.h>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/errors.h"
#include "api/listing_walks.h"
#include "base/context.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"

namespace tamso::firstbuild {

// Separators are held back in gap and written only before the next kept character, so none lead or
// trail: " My_App -- 2! " gives "my app 2". Bytes outside ASCII count as separators, so a name
// without a-z or 0-9 gives an empty string.
std::string canonicalAppName(const std::string& name) {
  std::string out;
  bool gap = false;
  for (char raw : base::text::ToLower(base::text::Trimmed(name))) {
    const unsigned char c = static_cast<unsigned char>(raw);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += raw;
    } else {
      gap = true;
    }
  }
  return out;
}

base::Result<namedApp> findAppByName(const base::Context& ctx, const api::AppsService& apps,
                                     const std::string& platform, const std::string& name) {
  const std::string wanted = canonicalAppName(name);
  // An empty canonical name would equal that of every other app named only in symbols, so it
  // matches nothing and no listing is made.
  if (wanted.empty()) return namedApp{};
  auto listed = api::Whole(api::WalkApps(apps, ctx, platform, 100));
  if (!listed.ok()) return listed.error();
  for (const api::App& a : *listed) {
    if (canonicalAppName(a.name) == wanted) return namedApp{a.id, a.name};
  }
  return namedApp{};
}

namespace {

// The message text is the fallback for a refusal that carries no 409 status.
bool isAppAlreadyExists(const base::Error& err) {
  const api::APIError* api_err = api::AsAPIError(err);
  if (api_err != nullptr && api_err->StatusCode == 409) return true;
  return base::text::ToLower(err.text()).find("already exists") != std::string::npos;
}

}  // namespace

base::Result<createOrLinkAppResult> createOrLinkAppByName(const base::Context& ctx,
                                                          const api::AppsService& apps,
                                                          const std::string& name_in,
                                                          const std::string& platform,
                                                          const confirmExistingAppLink& confirm) {
  std::string name(base::text::TrimSpace(name_in));
  if (name.empty()) return base::Error("app name cannot be empty");
  auto created = apps.CreateApp(ctx, api::CreateAppRequest{.name = name, .platform = platform});
  if (created.ok()) {
    return createOrLinkAppResult{created->id, base::text::Trimmed(created->name), false};
  }
  // Other failures go back unchanged; only a refusal over an existing app is worth a lookup.
  if (!isAppAlreadyExists(created.error())) return created.error();
  auto found = findAppByName(ctx, apps, platform, name);
  if (!found.ok()) return base::Error::Wrap("app already exists but lookup failed", found.error());
  if (found->id.empty()) return created.error();
  const api::APIError* api_err = api::AsAPIError(created.error());
  const bool conflict = api_err != nullptr && api_err->StatusCode == 409;
  // Linking without asking needs both a 409 and the same spelling, case included: for "My App", a
  // found "my-app" goes on to the question below.
  if (conflict && base::text::Trimmed(found->name) == name) {
    return createOrLinkAppResult{found->id, name, true};
  }
  // A near name, or a refusal that is not a conflict: only the user can
  // say whether that app is the one meant.
  if (!confirm) {
    return base::Error(fmt::format(
        "{}; the existing app {} (id: {}) may be the one meant: run the command on a "
        "terminal to link it, pass --app {} to tamso build upload, or choose another name",
        created.error().text(), base::Quote(found->name), found->id, found->id));
  }
  base::Result<bool> link = confirm(found->name, found->id);
  // A prompt that fails counts as a no, and the caller gets the service's refusal, not the
  // prompt's error.
  if (!link.ok() || !*link) return created.error();
  return createOrLinkAppResult{found->id, base::text::Trimmed(found->name), true};
}

base::Result<std::string> ensureNamedApp(const base::Context& ctx, const api::AppsService& apps,
                                         const std::string& name_in, const std::string& platform,
                                         const confirmExistingAppLink& confirm) {
  std::string name = base::text::Trimmed(name_in);
  if (name.empty()) return base::Error("app name cannot be empty");
  // A canonical match is taken here without calling confirm; that question can arise only on the
  // creation path below.
  if (auto found = findAppByName(ctx, apps, platform, name); found.ok() && !found->id.empty()) {
    return found->id;
  }
  base::Result<createOrLinkAppResult> made =
      createOrLinkAppByName(ctx, apps, name, platform, confirm);
  if (!made.ok()) return made.error();
  return made->ID;
}

}  // namespace tamso::firstbuild
