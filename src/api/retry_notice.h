// What the client's retrying path tells its caller before it tries a
// request again, through the context the request is made under.
//
//   ctx = api::WithRetryObserver(ctx, [](const api::RetryNotice& n) { ... });
#pragma once

#include <functional>

#include "base/context.h"

namespace tamso::api {

struct RetryNotice {
  int attempt = 0;   // the attempt about to be made, from 2
  int attempts = 0;  // the most there will be
  // The status of the answer that is retried; 0 when none came (the
  // service could not be reached).
  int status = 0;
};

using RetryObserver = std::function<void(const RetryNotice&)>;

// ctx whose requests, and those of every context made from it, tell observer
// before each retry. The observer may be called from several threads at once.
base::Context WithRetryObserver(const base::Context& ctx, RetryObserver observer);

}  // namespace tamso::api
