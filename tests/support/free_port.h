#pragma once
// Ports for tests that listen.

namespace test_support {

// A UDP port nobody holds right now, so parallel test runs do not hear each other.
int free_udp_port();

}  // namespace test_support
