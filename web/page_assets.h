// The page's files, built into the program from web/page.html, web/page.css and web/page.js
// (cmake/telq-web.cmake): nothing of the page is fetched from anywhere else.
#pragma once

#include <string_view>

namespace telq::web {

// The page's HTML with {{NAME}} where the server puts its parts.
std::string_view PageTemplate();
std::string_view PageStyle();
std::string_view PageScript();

}  // namespace telq::web
