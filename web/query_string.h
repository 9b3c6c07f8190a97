// The parameters of a query string: names and values in the order given, '+' a blank and %XX a
// byte, read strictly, so that a broken escape is the client's error and never a guess.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace telq::web {

struct TParam {
  std::string Name;
  std::string Value;
};

// The parameters of raw (the part after '?'); empty pieces are skipped and a piece without '='
// is a name with an empty value. False, with the piece at fault in bad, where a '%' is not
// followed by two hexadecimal digits.
bool ParseQueryString(std::string_view raw, std::vector<TParam>& params, std::string& bad);

// A name or value written for a query string: unreserved bytes as they are, every other one as
// %XX.
std::string EncodeQueryComponent(std::string_view text);

// A query string of params, in their order.
std::string QueryStringOf(const std::vector<TParam>& params);

}  // namespace telq::web
