// The one time formatter and the lenient JSON readers.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "core/time.h"

namespace vornic {
namespace {

// Exercises conversions that keep no state between calls: times to and from ISO text, JSON readers
// that accept bad input, and text encodings. Input that cannot be read gives an empty optional
// from the time parser and the typed field readers, but an empty object, an empty string or the
// caller's fall-back from the lenient ones.
TEST(Time, FormatsWholeSecondsWithMillisecondFraction) {
  EXPECT_EQ(iso_from_seconds(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso_from_seconds(1766275200), "2025-12-21T00:00:00.000Z");
  EXPECT_EQ(iso_from_ms(951782400123), "2000-02-29T00:00:00.123Z");
  // A timestamp stored from milliseconds is truncated to its second.
  EXPECT_EQ(iso_from_seconds(1766275200999 / 1000), "2025-12-21T00:00:00.000Z");
}

TEST(Time, ParsesIsoForms) {
  // A time without a zone is read as UTC, and ".5" means 500 ms. 05:30 at offset +05:30 is
  // midnight UTC, hence the same number as the first row. Trailing text spoils an otherwise valid
  // time.
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"2025-12-21", 1766275200000},
      {"2025-12-21T00:00:00Z", 1766275200000},
      {"2025-12-21T00:00:00.5Z", 1766275200500},
      {"2025-12-21T05:30:00+05:30", 1766275200000},
      {"2025-12-21T00:00", 1766275200000},
      {"2025-13-01", std::nullopt},
      {"yesterday", std::nullopt},
      {"2025-12-21T00:00:00Zjunk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_iso_ms(c.text), c.ms) << c.text;
}

TEST(Json, BodiesThatAreNotObjectsReadAsEmpty) {
  // Valid JSON of another type, such as an array or null, is treated like broken text.
  for (const char* body : {"", "not json", "[1,2]", "\"text\"", "{\"a\":", "null"}) {
    Json parsed = parse_body_lenient(body);
    EXPECT_TRUE(parsed.is_object() && parsed.empty()) << body;
  }
  EXPECT_EQ(parse_body_lenient(R"({"a":1})")["a"], 1);
}

TEST(Json, StoredTextServialisedTwiceReadsAsTheObject) {
  // The outer value is a JSON string whose content is itself JSON, so it is parsed a second time.
  // "plain" below has no JSON inside and stays a string.
  EXPECT_EQ(parse_stored_json(R"("{\"replyTo\":\"m1\"}")"), Json({{"replyTo", "m1"}}));
  EXPECT_EQ(parse_stored_json(R"({"a":1})"), Json({{"a", 1}}));
  EXPECT_EQ(parse_stored_json(R"("plain")"), Json("plain"));
  // The second argument is what broken text yields.
  EXPECT_EQ(parse_stored_json("{broken", Json::object()), Json::object());
}

TEST(Json, FieldReadersNeverThrowOnWrongTypes) {
  Json body = {{"name", " Ada "}, {"count", "3"}, {"flag", 1}, {"n", 2.9}};
  EXPECT_EQ(json_trimmed(body, "name"), "Ada");
  // Values are not converted between types: the text "3" is no number and the number 1 is no flag.
  // A fraction is cut, not rounded, so 2.9 reads as 2.
  EXPECT_FALSE(json_int(body, "count"));
  EXPECT_FALSE(json_bool(body, "flag"));
  EXPECT_EQ(json_int(body, "n"), 2);
  EXPECT_EQ(json_trimmed(Json::array(), "name"), "");
}

TEST(Text, PercentEncodingMatchesTheBrowsersComponentForm) {
  EXPECT_EQ(uri_component_encode(R"({"a":"b c"})"), "%7B%22a%22%3A%22b%20c%22%7D");
  EXPECT_EQ(uri_component_encode("it's-ok_(1)!~*."), "it's-ok_(1)!~*.");
  // A valid escape is decoded while malformed or cut-off ones stay as written.
  EXPECT_EQ(uri_decode("%7B%zz%"), "{%zz%");
  // The second argument makes a plus sign read as a space.
  EXPECT_EQ(uri_decode("a+b", true), "a b");
  EXPECT_EQ(normalize_email("  Ada@Example.COM "), "ada@example.com");
}

}  // namespace
}  // namespace vornic
