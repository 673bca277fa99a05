// Header rules of relayed requests and answers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "hotreload/relay_envelope.h"

namespace tamso::hotreload {

// Lower-case names dropped both ways.
const std::set<std::string, std::less<>>& relayHopByHopHeaders();
// Lower-case names dropped from relayed requests only.
const std::set<std::string, std::less<>>& relayRequestManagedHeaders();

// The canonical form of a header name ("content-type" -> "Content-Type"); a
// name that is not a valid token stays as it is.
std::string canonicalHeaderKey(std::string_view name);

// Relay to dev server: hop-by-hop and managed names dropped, the rest merged
// under canonical names with their values in order.
RelayHeaders relayHeadersToHTTP(const RelayHeaders& in);
// Dev server to relay: hop-by-hop names dropped, the rest copied.
RelayHeaders relayHeadersFromHTTP(const RelayHeaders& in);

// Whether an answer keeps its length for the relay.
bool shouldPreserveResponseContentLength(std::string_view request_class, std::string_view method,
                                         bool range_present, int status);
// Whether the value under the canonical form of name, trimmed, is not empty.
bool headerPresent(const RelayHeaders& headers, std::string_view name);

// A copy of the answer's headers with the length rule applied: with
// `preserve`, a known length (>= 0) is added as Content-Length when no
// non-blank one is there; without it Content-Length is removed.
RelayHeaders responseHeaderSnapshot(const RelayHeaders& response_headers, int64_t content_length,
                                    bool preserve);

}  // namespace tamso::hotreload
