// The bound under the relay: bytes copied through loopback TCP hops by
// threads that do nothing else. Three hops are the relay's: a local server
// to the program, the program to the service, the service to the client;
// the middle one carries 4/3 of the bytes, as base64 does (a copy in place
// of the encoding, another in place of the decoding). One hop is the direct
// fetch's.
#pragma once

#include <cstddef>
#include <optional>

namespace tamso::bench {

// Seconds from the first byte written to the last one read by the client,
// or nothing when a socket fails. hops is 1 or 3.
std::optional<double> CopyThroughHops(int hops, size_t bytes);

}  // namespace tamso::bench
