#pragma once

// Whether this process runs in the network namespace run_in_netns_two_adapters.sh makes (loopback and the veth
// pairs a0/a1 and b0/b1, nothing else); anywhere else the tests that need it mean nothing.
bool inTwoAdapterNamespace();
