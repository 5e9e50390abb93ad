#pragma once
// The window's two URI schemes: "zarvo" serves the embedded page under the private origin,
// "asset" serves local files inside the asset scope. Both answer only for the host "localhost".

#include "host/fs_scope.hpp"
#include "host/navigation_rules.hpp"

#include <webkit2/webkit2.h>

#include <string_view>

namespace zarvo::host {

/// Registers both schemes on `context` as secure and CORS-enabled; `asset_scope` is borrowed and
/// must outlive the context.
void register_page_schemes(WebKitWebContext* context, const FsScope& asset_scope);

}  // namespace zarvo::host
