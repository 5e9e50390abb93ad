#pragma once

#include <string>

namespace zarvo::kernel {

/// A random version-4 UUID as hyphenated lower-case text, drawn from the system's secure random
/// source; session ids, message ids and connection keys are such texts.
std::string random_uuid();

}  // namespace zarvo::kernel
