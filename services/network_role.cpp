/*
 * Prints a NetworkRole as words; the cast in the fallback picks the integer output, where the bare
 * role would call this operator again without end.
 */
#include "services/network_role.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, NetworkRole role) {
    switch (role) {
        case NetworkRole::kClient: return out << "client";
        case NetworkRole::kHost: return out << "host";
        case NetworkRole::kSinglePlayer: return out << "single player";
        case NetworkRole::kServer: return out << "server";
    }
    return out << static_cast<int32_t>(role);
}
