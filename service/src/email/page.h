#pragma once
// The page and card shared by templated and built-in e-mails.
#include <string>
#include <string_view>

namespace vornic::email {

// A whole HTML document titled `title` (escaped here) holding `inner_html` in the centred card.
std::string card_page(std::string_view title, std::string_view inner_html);
// The amber upper-case label and the heading above an e-mail's body (both escaped here).
std::string label_and_heading(std::string_view label, std::string_view heading);

}  // namespace vornic::email
