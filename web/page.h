// The page, GET /: the form of both tables and, where the address holds a look-up, its first
// page of rows rendered by the server, so that the same form works without script. Its texts are
// Russian, or English where the browser asks for English first.
#pragma once

#include <string>
#include <string_view>

#include "web/request.h"

namespace telq::web {

class TService;

enum class TLanguage { Russian, English };

// The language of an Accept-Language header: English where the first language the browser
// prefers (by weight, then order) is English; Russian otherwise, also for none.
TLanguage LanguageOf(std::string_view acceptLanguage);

// Text as it may stand in HTML, between tags and inside a quoted attribute.
std::string HtmlEscaped(std::string_view utf8);

// The page for the request; its look-up runs through service.
TResponse PageResponse(const TRequest& request, TService& service);

// The page's style and script, built into the program: /page.css and /page.js.
bool IsPageAsset(std::string_view path);
TResponse PageAsset(std::string_view path);

}  // namespace telq::web
