// The business time-zone labels and categories, and their normalisers.
#include "integrations/brand_vocabulary.h"

#include <cctype>

#include "core/text.h"

namespace vornic::integrations {

namespace {

// Maps free-form time-zone and category text onto two fixed lists of labels. Both normalisers go
// from strict to loose: a whole-text match that ignores case, then keyword rules tried in table
// order, then a fallback that differs between the two. The lists and rule tables are
// function-local statics, built on first use and only read afterwards, so the references handed
// out stay valid while the program runs. A zone rule yields an offset that still has to be found
// in the label list, while a category rule yields the final text itself.
struct KeywordRule {
  std::vector<std::string_view> words;
  std::string_view result;  // an offset for time zones, a category for categories
};

// Lower-cased, trimmed, "_" read as a blank.
std::string search_text(std::string_view input) {
  // The keyword tables are lower-case with blanks between words, so the input has to take that
  // shape before a rule can hit: "America/New_York" becomes "america/new york". Trimming comes
  // before the underscore swap, so an underscore at either end leaves a blank there.
  std::string t = to_lower(trim(input));
  for (char& c : t) {
    if (c == '_') c = ' ';
  }
  return t;
}

// A word counts wherever it occurs, also inside a longer word. A short keyword added to a rule
// therefore catches more inputs than the word itself and can take them from the rules below it.
bool contains_any(const std::string& text, const std::vector<std::string_view>& words) {
  for (auto word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// The first letter of every word upper-cased; a word starts after any character that is not a
// letter, digit or "_".
std::string title_case(std::string text) {
  bool in_word = false;
  for (char& c : text) {
    // The cast keeps bytes above 0x7F from reaching isalnum and toupper as negative values, which
    // is undefined behaviour.
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters. They count as part of a word and
    // are left unchanged, so "café bar" becomes "Café Bar" and the letter after an accented one is
    // not taken for a new word.
    bool word_char = std::isalnum(u) || c == '_' || u >= 0x80;
    if (word_char && !in_word && u < 0x80) c = static_cast<char>(std::toupper(u));
    in_word = word_char;
  }
  return std::string(trim(text));
}

// The order of the groups decides when a text fits several. The India group stands before the one
// with "utc", so "UTC+05:30" resolves to India and not to UTC+00:00.
const std::vector<KeywordRule>& zone_rules() {
  // The views point at string literals, which outlive the table. Text built at run time must not
  // be put here without an owner for its characters.
  static const std::vector<KeywordRule> rules = {
      {{"calcutta", "kolkata", "ist", "+05:30", "5:30", "india"}, "+05:30"},
      {{"london", "gmt", "utc", "dublin", "lisbon"}, "+00:00"},
      {{"new york", "eastern", "toronto", "miami"}, "-05:00"},
      {{"los angeles", "pacific", "vancouver", "seattle"}, "-08:00"},
      {{"chicago", "central", "dallas", "mexico city"}, "-06:00"},
      {{"denver", "mountain", "phoenix"}, "-07:00"},
      {{"berlin", "paris", "rome", "madrid", "amsterdam"}, "+01:00"},
      {{"dubai", "abu dhabi", "muscat"}, "+04:00"},
      {{"singapore", "hong kong", "beijing", "shanghai", "taipei", "perth"}, "+08:00"},
      {{"tokyo", "seoul", "japan", "korea"}, "+09:00"},
      {{"sydney", "melbourne", "brisbane"}, "+10:00"},
  };
  return rules;
}

// Each result is returned without a lookup, so it must be spelled exactly as in
// business_categories. The first hit wins: "Software Consulting" gives "Software Company" because
// that rule stands above the one with "consult". Five categories, such as "Government & Civic
// Services", have no rule and are reached only by their full name.
const std::vector<KeywordRule>& category_rules() {
  static const std::vector<KeywordRule> rules = {
      {{"technology", "tech"}, "Technology Company"},
      {{"software", "saas", "app dev"}, "Software Company"},
      {{"telecom"}, "Telecommunications Company"},
      {{"internet", "web"}, "Internet Company"},
      {{"e commerce", "ecommerce", "online store", "marketplace"},
       "E-Commerce & Online Marketplace"},
      {{"retail", "department store"}, "Retail & Department Stores"},
      {{"clothing", "fashion", "apparel"}, "Clothing, Fashion & Apparel"},
      {{"fintech", "financial", "banking", "investment"}, "Financial Services & Fintech"},
      {{"health", "medical", "clinic", "hospital"}, "Healthcare, Clinics & Medical Services"},
      {{"pharma", "biotech"}, "Pharmaceuticals & Biotech"},
      {{"education", "school", "university", "academy"}, "Education & Academic Institutions"},
      {{"consult", "strategy", "advisory"}, "Consulting & Business Strategy"},
      {{"legal", "law", "advocate", "attorney"}, "Legal Services & Law Practice"},
      {{"marketing", "advertising", "pr", "digital agency"}, "Marketing, Advertising & PR"},
      {{"media", "publishing", "entertainment", "production"}, "Media, Publishing & Entertainment"},
      {{"hotel", "resort", "travel", "hospitality"}, "Travel, Tourism & Hospitality"},
      {{"food", "beverage", "restaurant", "cafe"}, "Food & Beverage / Restaurants & Cafes"},
      {{"grocery", "supermarket", "fmcg"}, "Grocery, Supermarkets & FMCG"},
      {{"logistics", "courier", "shipping", "supply chain"}, "Logistics, Freight & Supply Chain"},
      {{"real estate", "property", "architecture"}, "Real Estate, Architecture & Property"},
      {{"construction", "builder", "infrastructure"}, "Construction & Infrastructure"},
      {{"auto", "car", "mobility"}, "Automotive & Mobility Services"},
      {{"manufacturing", "factory", "industrial"}, "Manufacturing & Industrial"},
      {{"energy", "solar", "power", "utility"}, "Energy, CleanTech & Utilities"},
      {{"beauty", "salon", "spa", "cosmetic"}, "Beauty, Cosmetics & Spas"},
      {{"fitness", "gym", "wellness", "sports"}, "Fitness, Gyms & Wellness"},
      {{"agriculture", "farming", "organic"}, "Agriculture & Farming"},
      {{"non profit", "ngo", "charity"}, "Non-Profit & NGOs"},
  };
  return rules;
}

}  // namespace

// The order matters to normalize_time_zone_label, which takes the first label containing an
// offset. "+05:30" therefore lands on the India Standard Time entry and not on the alias behind
// it, though the alias still matches when given in full.
const std::vector<std::string>& business_time_zone_labels() {
  static const std::vector<std::string> labels = {
      "UTC-12:00 (Baker Island, Howland Island)",
      "UTC-11:00 (Samoa, Niue, Pago Pago)",
      "UTC-10:00 (Hawaii-Aleutian Standard Time — Honolulu)",
      "UTC-09:30 (Marquesas Islands)",
      "UTC-09:00 (Alaska Standard Time — Anchorage)",
      "UTC-08:00 (Pacific Time — Los Angeles, Vancouver, Tijuana)",
      "UTC-07:00 (Mountain Time — Denver, Phoenix, Calgary, Salt Lake City)",
      "UTC-06:00 (Central Time — Chicago, Dallas, Mexico City, Winnipeg)",
      "UTC-05:00 (Eastern Time — New York, Toronto, Miami, Bogota, Lima)",
      "UTC-04:00 (Atlantic Time — Halifax, Santiago, Caracas, La Paz, San Juan)",
      "UTC-03:30 (Newfoundland Time — St. John's)",
      "UTC-03:00 (Buenos Aires, Sao Paulo, Montevideo, Brasilia)",
      "UTC-02:00 (South Georgia, Fernando de Noronha)",
      "UTC-01:00 (Cape Verde, Azores)",
      "UTC+00:00 (Greenwich Mean Time / UTC — London, Dublin, Lisbon, Accra, Reykjavik)",
      "UTC+01:00 (Central European Time — Berlin, Paris, Rome, Madrid, Amsterdam, Lagos)",
      "UTC+02:00 (Eastern European Time — Athens, Cairo, Helsinki, Kyiv, Johannesburg, "
      "Jerusalem)",
      "UTC+03:00 (Arabia Standard Time — Riyadh, Dubai, Kuwait, Moscow, Nairobi, Istanbul, "
      "Doha)",
      "UTC+03:30 (Iran Standard Time — Tehran)",
      "UTC+04:00 (Gulf Standard Time — Abu Dhabi, Dubai, Muscat, Baku, Tbilisi, Yerevan)",
      "UTC+04:30 (Afghanistan Time — Kabul)",
      "UTC+05:00 (Pakistan, Uzbekistan, Maldives — Karachi, Islamabad, Tashkent)",
      "UTC+05:30 (India Standard Time — New Delhi, Mumbai, Kolkata, Chennai, Bengaluru, "
      "Colombo)",
      "Asia/Kolkata (IST • UTC+05:30)",
      "UTC+05:45 (Nepal Time — Kathmandu)",
      "UTC+06:00 (Bangladesh Standard Time — Dhaka, Almaty, Omsk)",
      "UTC+06:30 (Myanmar Time — Yangon, Cocos Islands)",
      "UTC+07:00 (Indochina Time — Bangkok, Jakarta, Hanoi, Ho Chi Minh City)",
      "UTC+08:00 (Singapore, Hong Kong, Beijing, Shanghai, Taipei, Perth, Manila, Kuala Lumpur)",
      "UTC+08:45 (Eucla, Western Australia)",
      "UTC+09:00 (Japan / Korea Standard Time — Tokyo, Seoul, Osaka, Pyongyang)",
      "UTC+09:30 (Australian Central Time — Adelaide, Darwin)",
      "UTC+10:00 (Australian Eastern Time — Sydney, Melbourne, Brisbane, Vladivostok, Guam)",
      "UTC+10:30 (Lord Howe Island)",
      "UTC+11:00 (Solomon Islands, New Caledonia, Magadan, Sakhalin)",
      "UTC+12:00 (New Zealand Standard Time — Auckland, Wellington, Fiji, Kamchatka)",
      "UTC+12:45 (Chatham Islands)",
      "UTC+13:00 (Tonga, Samoa, Phoenix Islands)",
      "UTC+14:00 (Line Islands — Kiritimati)",
  };
  return labels;
}

// A name added here is matched against text whose underscores have become blanks, so a category
// containing "_" could never match.
const std::vector<std::string>& business_categories() {
  static const std::vector<std::string> categories = {
      "Technology Company",
      "Software Company",
      "Telecommunications Company",
      "Internet Company",
      "Computer & Electronics",
      "E-Commerce & Online Marketplace",
      "Retail & Department Stores",
      "Clothing, Fashion & Apparel",
      "Financial Services & Fintech",
      "Banking & Financial Institution",
      "Healthcare, Clinics & Medical Services",
      "Pharmaceuticals & Biotech",
      "Education & Academic Institutions",
      "Consulting & Business Strategy",
      "Legal Services & Law Practice",
      "Marketing, Advertising & PR",
      "Media, Publishing & Entertainment",
      "Travel, Tourism & Hospitality",
      "Hotels, Resorts & Accommodation",
      "Food & Beverage / Restaurants & Cafes",
      "Grocery, Supermarkets & FMCG",
      "Logistics, Freight & Supply Chain",
      "Real Estate, Architecture & Property",
      "Construction & Infrastructure",
      "Automotive & Mobility Services",
      "Manufacturing & Industrial",
      "Energy, CleanTech & Utilities",
      "Beauty, Cosmetics & Spas",
      "Fitness, Gyms & Wellness",
      "Agriculture & Farming",
      "Non-Profit & NGOs",
      "Government & Civic Services",
      "Other Business",
  };
  return categories;
}

std::string normalize_time_zone_label(std::string_view input) {
  std::string trimmed(trim(input));
  if (trimmed.empty()) return {};
  const auto& labels = business_time_zone_labels();
  // The whole-label pass must come first so that an already normalised value stays as it is. The
  // Tokyo label, for one, contains "utc" and would otherwise be turned into the UTC+00:00 label by
  // the keyword rules.
  for (const auto& label : labels) {
    if (equals_icase(label, trimmed)) return label;
  }
  std::string t = search_text(trimmed);
  // For "America/New_York" the first group that hits is the one with "new york"; its "-05:00" then
  // selects the Eastern Time label. Should no label carry a rule's offset, the search goes on with
  // the later rules.
  for (const auto& rule : zone_rules()) {
    if (!contains_any(t, rule.words)) continue;
    for (const auto& label : labels) {
      if (label.find(rule.result) != std::string::npos) return label;
    }
  }
  // Last attempt, for places and offsets without a rule. The input may be part of a label or a
  // label part of the input, and the earliest label wins: "Karachi" finds the UTC+05:00 entry.
  for (const auto& label : labels) {
    std::string lower = to_lower(label);
    if (lower.find(t) != std::string::npos || t.find(lower) != std::string::npos) return label;
  }
  // An unknown zone comes back with its own case and underscores, not in the lower-cased search
  // form.
  return trimmed;
}

std::string normalize_business_category(std::string_view input) {
  std::string t = search_text(input);
  if (t.empty()) return {};
  // Full names go before the rules, since a rule can claim another category's name: "Banking &
  // Financial Institution" contains "banking" and would become "Financial Services & Fintech".
  for (const auto& category : business_categories()) {
    if (equals_icase(category, t)) return category;
  }
  for (const auto& rule : category_rules()) {
    if (contains_any(t, rule.words)) return std::string(rule.result);
  }
  // Built from the search text, so the input's own capitals are lost and underscores become
  // blanks. An input of underscores alone ends up empty after the trim.
  return title_case(t);
}

}  // namespace vornic::integrations
