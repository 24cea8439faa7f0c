#pragma once

// Whether this process runs in a network namespace whose only interface is loopback, as run_in_netns.sh makes:
// only there may multicast be sent and groups joined without reaching a real network.
bool inLoopbackOnlyNamespace();

// Whether this process runs in the network namespace run_in_netns_two_adapters.sh makes (loopback and the veth
// pairs a0/a1 and b0/b1, nothing else); anywhere else the tests that need it mean nothing.
bool inTwoAdapterNamespace();
