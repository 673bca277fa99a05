// The organisation's app of a name: found by its canonical name, or created,
// linking the existing one when the service says it exists.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace tamso::api {
class AppsService;
}
namespace tamso::base {
class Context;
}

namespace tamso::firstbuild {

struct createOrLinkAppResult {
  std::string ID;
  std::string Name;
  bool LinkedExisting = false;
};
// Asked whether an existing app that the service's refusal points at is the
// one meant (true links it). Empty where nobody can answer.
using confirmExistingAppLink =
    std::function<base::Result<bool>(const std::string& app_name, const std::string& app_id)>;
// Creates the app; when the service says it exists, links the app of exactly
// that name after a 409, and asks `confirm` about any other match (failing
// with what to run when there is nobody to ask).
base::Result<createOrLinkAppResult> createOrLinkAppByName(
    const base::Context& ctx, const api::AppsService& apps, const std::string& name,
    const std::string& platform, const confirmExistingAppLink& confirm = {});
// The name trimmed and lower-cased, with every run of characters other than
// a-z and 0-9 between kept ones made one blank.
std::string canonicalAppName(const std::string& name);
// An app found by name.
struct namedApp {
  std::string id;
  std::string name;
};
// The id of the app of that name (by canonical name), created when there is
// none; a failed lookup counts as none.
base::Result<std::string> ensureNamedApp(const base::Context& ctx, const api::AppsService& apps,
                                         const std::string& name, const std::string& platform,
                                         const confirmExistingAppLink& confirm = {});
// The first app of the platform whose canonical name equals the name's,
// reading the organisation's apps 100 a page; empty id when none matches.
base::Result<namedApp> findAppByName(const base::Context& ctx, const api::AppsService& apps,
                                     const std::string& platform, const std::string& name);

}  // namespace tamso::firstbuild
