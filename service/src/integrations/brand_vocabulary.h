#pragma once
// The two vocabularies every brand value is normalised to: the business time-zone labels (also
// used by greeting automations and campaign scheduling) and the business categories.
#include <string>
#include <string_view>
#include <vector>

namespace vornic::integrations {

// The 39 labels in offset order, "UTC-12:00 (...)" to "UTC+14:00 (...)", with the alias
// "Asia/Kolkata (IST • UTC+05:30)" after the UTC+05:30 entry.
const std::vector<std::string>& business_time_zone_labels();
// The 33 categories, "Technology Company" to "Other Business".
const std::vector<std::string>& business_categories();

// A label of the list, the trimmed input when nothing matches, or empty for empty input.
// Asia/Calcutta -> the UTC+05:30 label; Europe/Berlin -> UTC+01:00; a bare "UTC+04:00" -> the
// UTC+00:00 label (the "utc" group is tried before any offset match).
std::string normalize_time_zone_label(std::string_view input);
// A category of the list, else the input title-cased ("quantum widgets" -> "Quantum Widgets"),
// or empty for empty input. Keyword rules are tried in order, so "Property Management" is
// "Marketing, Advertising & PR" ("pr") and "Dental Care" is "Automotive & Mobility Services".
std::string normalize_business_category(std::string_view input);

}  // namespace vornic::integrations
