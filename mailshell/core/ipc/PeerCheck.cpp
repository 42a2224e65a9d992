/*
 * Compares the peer's user id, as the kernel reports it, with this process's real one; a failed
 * query gives false.
 */
#include "PeerCheck.h"

#include <sys/socket.h>
#include <unistd.h>

namespace mailshell {

bool peerIsSameUser(int socketDescriptor)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (socketDescriptor < 0 || ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace mailshell
