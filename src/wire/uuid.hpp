#pragma once
#include <string>

namespace zarvo::wire {

// A random version-4 UUID as lower-case hyphenated text ("3f2b...-4...-[89ab]..."), from the
// kernel's random source; session, server and message ids and connection keys are such UUIDs.
std::string random_uuid();

}  // namespace zarvo::wire
