#pragma once
// The workspace's business numbers: listed from Arattai (with the stored number as fallback) and
// registered on Arattai.
#include <string_view>

#include "core/json.h"

namespace vornic::http {
struct Context;
}

namespace vornic::arattai {

// {numbers, primaryNumber, companyId, isVerified}
Json list_business_numbers(http::Context& context, std::string_view workspace_id);

struct NumberRegistration {
  std::string phone_number;
  std::string display_name;
  std::string category;
};
// {message, phoneNumber, status, arattaiData}. Throws BadRequest when the workspace has no
// connection settings to register the number with.
Json register_business_number(http::Context& context, std::string_view workspace_id,
                              const NumberRegistration& registration);

// An Arattai field that may be text or an object ({published_name, draft_name, name, title,
// status}) as text; `fallback` when absent.
std::string text_of_field(const Json* value, std::string_view fallback = {});

}  // namespace vornic::arattai
