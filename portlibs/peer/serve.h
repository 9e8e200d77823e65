// quorlen peer: a script's fake device served on a pty or over RFC 2217 (Linux).
#pragma once

namespace peer {

class Side;

// Runs `quorlen peer` with the arguments after the word peer; answers the exit status.
int serve(int argc, char** argv);

// The program's end of an RFC 2217 connection on `fd` (which stays the caller's), as the
// server runs a script against it; for the fuzzer. Null without memory.
Side* rfc2217side(int fd);
void destroyside(Side* side);

}  // namespace peer
