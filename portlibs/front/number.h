// Numbers as the configuration gives them (QUORLEN_ variables, the files they name): decimal,
// or hexadecimal after 0x or 0X. A leading zero is decimal still, never octal (C's reading
// of "010" as 8 surprises everyone who writes an address), and there is no sign or space.
#pragma once

namespace front {

// The number at the start of `text`, at most `most`, into *value: the first character after
// it, or null when `text` does not start with one (or it is larger).
const char* scannumber(const char* text, unsigned long most, unsigned long* value) noexcept;

// Whether all of `text` is such a number, at most `most`.
bool parsenumber(const char* text, unsigned long most, unsigned long* value) noexcept;

}  // namespace front
