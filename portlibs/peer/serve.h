// quorlen peer: a script's fake device served on a pty or over RFC 2217 (Linux).
#pragma once

namespace peer {

// Runs `quorlen peer` with the arguments after the word peer; answers the exit status.
int serve(int argc, char** argv);

}  // namespace peer
