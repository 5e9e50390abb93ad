#pragma once
// The window's two URI schemes: "zarvo" serves the embedded page under the private origin,
// "asset" serves local files inside the asset scope. Both answer only for the host "localhost".

#include "host/fs_scope.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace zarvo::host {

inline constexpr std::string_view private_origin = "zarvo://localhost";

/// Whether `uri` is the private origin or a page under it.
bool is_private_page(const char* uri);

/// Registers both schemes on `context` as secure and CORS-enabled; `asset_scope` is borrowed and
/// must outlive the context.
void register_page_schemes(WebKitWebContext* context, const FsScope& asset_scope);

}  // namespace zarvo::host
