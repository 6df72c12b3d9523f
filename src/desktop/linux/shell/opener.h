#pragma once
// Opening addresses in the user's own handlers and showing files in the file
// manager, for the pages.

#include "common/result.h"
#include "config/permissions.h"
#include "desktop/linux/shell/reply.h"

#include <string>
#include <vector>

namespace vmq::webview {

// Opens `url` with the system's default handler, when the opener's scope allows it;
// of a "mailto:" address only the recipients, "subject" and "body" go on.
Result<void> open_url(const GrantTable& grants, const std::string& url);

// Shows the items in the file manager; answers null, or the failure's text.
void reveal_items(const std::vector<std::string>& paths, Reply reply);

} // namespace vmq::webview
