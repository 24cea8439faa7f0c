/*
 * Compares the exact set of interface names the kernel lists against fixed sets, so any extra or
 * missing interface makes both checks false. A failed listing gives an empty set.
 */
#include "tests/support/netns.h"

#include <net/if.h>

#include <set>
#include <string>

namespace {
std::set<std::string> interfaceNames()
{
    std::set<std::string> found;
    struct if_nameindex* names = if_nameindex();
    if (!names)
        return found;
    // The kernel's list ends with an entry whose index is 0.
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
        found.insert(n->if_name);
    if_freenameindex(names);
    return found;
}
} // namespace

bool inLoopbackOnlyNamespace()
{
    return interfaceNames() == std::set<std::string>{"lo"};
}

bool inTwoAdapterNamespace()
{
    return interfaceNames() == std::set<std::string>{"lo", "a0", "a1", "b0", "b1"};
}
