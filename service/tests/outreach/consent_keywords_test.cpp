// Which customer replies are consent keywords.
#include <gtest/gtest.h>

#include "outreach/consent_keywords.h"

namespace vornic::outreach {
namespace {

// Case is ignored and the word comes back in capitals. Spaces around the word are dropped, and so
// are marks such as # @ ! * in front and . ! * behind, so "  #stop!!  " gives STOP. A full stop is
// dropped only behind: "Stop." counts, ".stop" does not. A question mark is kept and spoils the
// match. "OPT-OUT" and "optout" are separate keywords, while "opt out" is none.
TEST(ConsentKeyword, OnlyTheBareWordCounts) {
  struct Case {
    const char* text;
    ConsentAction action;
    const char* word;
  } cases[] = {
      {"STOP", ConsentAction::OptOut, "STOP"},
      {"  #stop!!  ", ConsentAction::OptOut, "STOP"},
      {"Stop.", ConsentAction::OptOut, "STOP"},
      {"OPT-OUT", ConsentAction::OptOut, "OPT-OUT"},
      {"@!*optout*.!", ConsentAction::OptOut, "OPTOUT"},
      {"Cancel", ConsentAction::OptOut, "CANCEL"},
      {"end", ConsentAction::OptOut, "END"},
      {"stopall", ConsentAction::OptOut, "STOPALL"},
      {"quit", ConsentAction::OptOut, "QUIT"},
      {"Unsubscribe", ConsentAction::OptOut, "UNSUBSCRIBE"},
      {"start", ConsentAction::OptIn, "START"},
      {"UNSTOP!", ConsentAction::OptIn, "UNSTOP"},
      {"Resume", ConsentAction::OptIn, "RESUME"},
      {"subscribe", ConsentAction::OptIn, "SUBSCRIBE"},
      {"uncancel", ConsentAction::OptIn, "UNCANCEL"},
      {"STOP NOW", ConsentAction::None, ""},
      {"opt out", ConsentAction::None, ""},
      {"please cancel my order", ConsentAction::None, ""},
      {"stop?", ConsentAction::None, ""},
      {".stop", ConsentAction::None, ""},
      {"", ConsentAction::None, ""},
      {"!!!", ConsentAction::None, ""},
  };
  for (const auto& c : cases) {
    ConsentKeyword k = classify_keyword(c.text);
    EXPECT_EQ(k.action, c.action) << c.text;
    // A reply that is no keyword must also leave the word empty, not echo the text.
    EXPECT_EQ(k.word, c.word) << c.text;
  }
}

TEST(ConsentKeyword, NoteNamesTheWord) {
  // The note quotes the word it is given, so END appears here rather than a general STOP.
  EXPECT_EQ(compliance_note({ConsentAction::OptOut, "END"}),
            "[Automated Compliance] Customer replied \"END\". Automatically unsubscribed from "
            "marketing audience lists and globally excluded from future promotional broadcasts.");
  EXPECT_EQ(compliance_note({ConsentAction::OptIn, "START"}),
            "[Automated Compliance] Customer replied \"START\". Marketing consent re-enabled.");
}

}  // namespace
}  // namespace vornic::outreach
