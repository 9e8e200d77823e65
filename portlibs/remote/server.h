// quorlen serve: this machine's port library served over TCP to the remote port library of
// another (docs/serve.md).
#pragma once

namespace remote {

// Runs `quorlen serve` with the arguments after the word serve; `library` is the port library
// served unless --port names another. Answers the exit status.
int serve(int argc, char** argv, const char* library);

// For the fuzzer: serves the one connection on `fd` (which stays the caller's) as a server
// with the allow-list `list` and the token `token` would, over stand-ins for a library's
// procedures that answer 0. False for a list that does not read.
bool serveforfuzzing(int fd, const char* list, const char* token);

}  // namespace remote
