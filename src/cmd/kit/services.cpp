// The services of the command being executed, carried by its context.
#include "cmd/kit/services.h"

#include <memory>

#include "base/context.h"
#include "cli/command.h"

namespace tamso::cmd {

namespace {

const char servicesContextKey = 0;

}  // namespace

const Services& services(const base::Context& ctx) {
  using Ptr = std::shared_ptr<const Services>;
  if (const Ptr* carried = ctx.ValueAs<Ptr>(&servicesContextKey); carried && *carried) {
    return **carried;
  }
  static const Services program = defaultServices();
  return program;
}

const Services& services(const cli::Command& cmd) {
  return services(cmd.Context());
}

base::Context withServices(const base::Context& ctx, std::shared_ptr<const Services> s) {
  return base::WithValue(ctx, &servicesContextKey, std::move(s));
}

}  // namespace tamso::cmd
