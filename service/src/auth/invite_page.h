#pragma once
// The invitation page the e-mailed link opens: one self-contained HTML document (inline style and
// script, no console bundle) that reads the token from its own address, shows the invitation and
// accepts it.
#include <string>
#include <string_view>

namespace vornic::auth {

// The page; `nonce` authorises its inline style and script under the page's CSP.
std::string invite_page_html(std::string_view nonce);

}  // namespace vornic::auth
