#pragma once
// The launcher's icon as an SVG document, compiled in from icon.svg.

#include <string_view>

namespace vmq {

std::string_view app_icon_svg();

} // namespace vmq
