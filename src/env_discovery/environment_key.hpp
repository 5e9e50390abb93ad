#pragma once
// Which environment an interpreter belongs to, so that one environment is listed once and a
// kernelspec is linked to the environment its interpreter really runs in.
//
// A virtual environment is an environment of its own even when its interpreter is a link to the
// base interpreter (as `python -m venv` makes it): Python knows it is in one from the
// "pyvenv.cfg" beside its interpreter or one directory up, so that is what decides here too.
// Any other interpreter is the file its path resolves to, so links to one interpreter are one.

#include <optional>
#include <string>

namespace zarvo::env_discovery {

/// The virtual environment `interpreter` lies in, as found: the directory holding "pyvenv.cfg",
/// the interpreter's own directory or the one above it; none for a bare name.
std::optional<std::string> virtual_environment_root(const std::string& interpreter);

/// A set key for the environment of `interpreter`: the first virtual environment met while
/// following its symbolic links one step at a time (starting with the path as found), else the
/// resolved interpreter file (the path itself when it cannot be resolved).
std::string environment_key(const std::string& interpreter);

}  // namespace zarvo::env_discovery
