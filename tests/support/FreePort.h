#pragma once
// Free loopback ports for test servers. A port found free can be taken by
// another process before the server binds it, so callers that start a server
// on it check that the server came up and try again with a new port.
#include <cstdint>

namespace kxtest {

// A TCP port on 127.0.0.1 that nobody listens on right now (the kernel's pick).
uint16_t FreePort();

// The first of Count consecutive free TCP ports on 127.0.0.1, for a passive
// port range. The range is taken below the kernel's ephemeral range, so the
// kernel does not hand these ports to outgoing connections. 0 when none found.
uint16_t FreePortRange(int Count);

} // namespace kxtest
