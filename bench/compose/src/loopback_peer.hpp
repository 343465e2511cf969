#pragma once
// Who is at the other end of a loopback TCP connection. Any user of the computer can
// connect to a loopback port, while the bus folder is its owner's alone: the TCP bus
// serves only the user the bench runs as.
namespace bench {

// True when the connection's peer socket belongs to this process's effective user, as the
// system's table of TCP sockets says; false when it cannot tell.
bool peerIsThisUser(int connection);

}  // namespace bench
