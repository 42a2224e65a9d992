#pragma once

namespace mailshell {

// Whether the process at the other end of a connected Unix socket runs as this user (SO_PEERCRED).
bool peerIsSameUser(int socketDescriptor);

} // namespace mailshell
