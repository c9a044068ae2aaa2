// Phone numbers in the "+<country code>-<national number>" form of Arattai's template endpoints.
#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string>
#include <string_view>

#include "arattai/client.h"

namespace vornic::arattai {

namespace {

// ITU-T E.164 country calling codes in use. The codes form a prefix code: no code is the
// beginning of another, so the first match by length is the only one.
constexpr std::array<std::string_view, 2> kOneDigit = {"1", "7"};

// The declared size must match the number of codes. With a larger size the unfilled entries would
// be empty strings, which match the start of any number and make country_code_length return 2.
constexpr std::array<std::string_view, 44> kTwoDigit = {
    "20", "27", "30", "31", "32", "33", "34", "36", "39", "40", "41", "43", "44", "45", "46",
    "47", "48", "49", "51", "52", "53", "54", "55", "56", "57", "58", "60", "61", "62", "63",
    "64", "65", "66", "81", "82", "84", "86", "90", "91", "92", "93", "94", "95", "98"};

// A plain array takes its size from the list, so codes can be added here without changing a count.
constexpr std::string_view kThreeDigit[] = {
    "211", "212", "213", "216", "218", "220", "221", "222", "223", "224", "225", "226", "227",
    "228", "229", "230", "231", "232", "233", "234", "235", "236", "237", "238", "239", "240",
    "241", "242", "243", "244", "245", "246", "247", "248", "249", "250", "251", "252", "253",
    "254", "255", "256", "257", "258", "260", "261", "262", "263", "264", "265", "266", "267",
    "268", "269", "290", "291", "297", "298", "299", "350", "351", "352", "353", "354", "355",
    "356", "357", "358", "359", "370", "371", "372", "373", "374", "375", "376", "377", "378",
    "379", "380", "381", "382", "383", "385", "386", "387", "389", "420", "421", "423", "500",
    "501", "502", "503", "504", "505", "506", "507", "508", "509", "590", "591", "592", "593",
    "594", "595", "596", "597", "598", "599", "670", "672", "673", "674", "675", "676", "677",
    "678", "679", "680", "681", "682", "683", "685", "686", "687", "688", "689", "690", "691",
    "692", "800", "808", "850", "852", "853", "855", "856", "870", "878", "880", "881", "882",
    "883", "886", "888", "960", "961", "962", "963", "964", "965", "966", "967", "968", "970",
    "971", "972", "973", "974", "975", "976", "977", "979", "992", "993", "994", "995", "996",
    "998"};

// The length of the country code D begins with; 0 when none matches.
size_t country_code_length(std::string_view digits) {
  // With fewer digits than the code, substr returns what there is and the comparison is false, so
  // short input needs no check of its own.
  auto begins = [&](std::string_view code) { return digits.substr(0, code.size()) == code; };
  for (auto code : kOneDigit) {
    if (begins(code)) return 1;
  }
  for (auto code : kTwoDigit) {
    if (begins(code)) return 2;
  }
  // For "358401234567", neither "3" nor "35" is listed, so the search ends here with "358" and
  // returns 3.
  for (auto code : kThreeDigit) {
    if (begins(code)) return 3;
  }
  return 0;
}

// "+" + code + "-" + the rest, splitting at the real country code when one is known and
// otherwise after `fallback_length` digits.
std::string split_international(const std::string& digits, size_t fallback_length) {
  size_t length = country_code_length(digits);
  // The fallback applies when no code is known or when the code would use up all the digits. The
  // min keeps the cut inside the string, since substr throws for a start past the end.
  if (length == 0 || length >= digits.size()) length = std::min(fallback_length, digits.size());
  return "+" + digits.substr(0, length) + "-" + digits.substr(length);
}

bool starts(const std::string& text, std::string_view prefix) {
  // compare clamps the range to the text, so a text shorter than the prefix is unequal and does
  // not throw.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string format_template_phone_number(std::string_view phone) {
  if (phone.empty()) return {};
  std::string compact;
  for (char c : phone) {
    // The cast is needed because isspace is undefined for negative char values, which bytes of
    // non-ASCII text can be.
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  }
  static const std::regex already_split(R"(^\+?[1-9][0-9]{0,2}-[0-9]{7,14}$)");
  // Text that already has a hyphen after one to three leading digits keeps the caller's split;
  // only whitespace has been removed from it.
  if (std::regex_match(compact, already_split)) return compact;

  std::string kept;
  // Brackets, dots and hyphens are dropped. The plus stays, since a leading one marks the number
  // as international below.
  for (char c : compact) {
    if ((c >= '0' && c <= '9') || c == '+') kept += c;
  }
  if (!kept.empty() && kept.front() == '+') {
    std::string digits;
    for (char c : kept) {
      if (c != '+') digits += c;
    }
    // "+919876543210" has 12 digits after the plus and becomes "+91-9876543210".
    if (starts(digits, "91") && digits.size() == 12) return "+91-" + digits.substr(2);
    if (starts(digits, "1") && digits.size() == 11) return "+1-" + digits.substr(1);
    // The 3 and the 2 matter only when no listed code matches; a known code decides the split by
    // itself.
    if (digits.size() > 14) return split_international(digits, 3);
    return split_international(digits, 2);
  }
  const std::string& digits = kept;
  // Without a plus, ten digits are taken as a national number under +91, here and in the later
  // ten-digit case. Both must come before split_international, which would read "9876543210" as
  // code 98 and give "+98-76543210".
  if (digits.size() == 10 && digits[0] >= '6' && digits[0] <= '9') return "+91-" + digits;
  if (starts(digits, "91") && digits.size() == 12) return "+91-" + digits.substr(2);
  if (starts(digits, "1") && digits.size() == 11) return "+1-" + digits.substr(1);
  if (digits.size() == 10) return "+91-" + digits;
  // Reached with nine digits or with more than ten: "442071234567" becomes "+44-2071234567".
  if (digits.size() > 8) return split_international(digits, 2);
  // Eight characters or fewer are returned without a plus or hyphen, as no country code is assumed
  // for them.
  return digits;
}

}  // namespace vornic::arattai
