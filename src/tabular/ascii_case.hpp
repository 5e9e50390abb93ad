#pragma once
// ASCII case folding, as number formats and typed cell input compare their words without regard to case.

namespace zarvo::tabular {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace zarvo::tabular
