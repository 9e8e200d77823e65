// The settings the loading program handed over (QUORLENSETTINGS), which win over the
// environment's variables of the same names.
#pragma once

namespace front {

// Keeps a copy of the block; false when one was kept before.
bool handover(const char* block) noexcept;

// The handed-over value of `name` (QUORLEN_COM1), or null where none was handed over.
const char* handedover(const char* name) noexcept;

// The value of `name`: handed over, else the environment's; null where neither is set or it
// is empty.
const char* setting(const char* name) noexcept;

}  // namespace front
