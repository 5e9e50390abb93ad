#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), the hash that gives synthesized
// kernels a name that is the same on every machine for the same environment prefix.

#include <cstdint>
#include <string_view>

namespace zarvo::kernels {

std::uint64_t siphash13(std::uint64_t key0, std::uint64_t key1, std::string_view bytes);

}  // namespace zarvo::kernels
