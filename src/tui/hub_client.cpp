/*
 * Turns the hub's bundle of service pointers, where null marks an absent family, into the
 * references the sync resolver takes.
 */
#include "tui/hub_client.h"

#include "sync/sync.h"

namespace tamso::tui {

std::optional<sync::ResolverServices> syncServicesOf(const HubClient& client) {
  if (!client.account || !client.apps || !client.library || !client.tags || !client.testVariables ||
      !client.tests || !client.variables) {
    return std::nullopt;
  }
  // Each pointer here was tested above, so no dereference can hit null; a family added here needs
  // its own test there.
  return sync::ResolverServices{.account = *client.account,
                                .apps = *client.apps,
                                .library = *client.library,
                                .tags = *client.tags,
                                .testVariables = *client.testVariables,
                                .tests = *client.tests,
                                .variables = *client.variables};
}

}  // namespace tamso::tui
