// quorlen serve: this machine's port library served over TCP to the remote port library of
// another (docs/serve.md).
#pragma once

namespace remote {

// Runs `quorlen serve` with the arguments after the word serve; `library` is the port library
// served unless --port names another. Answers the exit status.
int serve(int argc, char** argv, const char* library);

}  // namespace remote
