// The IPC commands as the page calls them: JSON text in, JSON text or an error message out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "main_loop.h"

namespace {

using namespace vornic::desktop;
using nlohmann::json;

// The returned lookup owns its copy of the map, so it stays valid after the temporary passed in is
// gone. A name that is not in the map gives std::nullopt, which the callers tell apart from a
// variable set to the empty string.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// HOSTNAME is tried first, then COMPUTERNAME, then the fixed text. A variable is passed over when
// it is unset or not valid UTF-8, but not when it is empty. In the row with two bad values, \xff
// can never occur in UTF-8 and \xc3 needs a continuation byte that \x28 is not, so both are
// skipped and the fixed text is left.
TEST(DeviceInfo, HostnameComesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string hostname;
  } cases[] = {
      {{}, "Desktop Workstation"},
      {{{"HOSTNAME", "studio-7"}}, "studio-7"},
      {{{"HOSTNAME", ""}}, ""},  // an empty value is a value
      {{{"COMPUTERNAME", "WIN-BOX"}}, "WIN-BOX"},
      {{{"HOSTNAME", "first"}, {"COMPUTERNAME", "second"}}, "first"},
      {{{"HOSTNAME", "bad\xff\xfe"}, {"COMPUTERNAME", "second"}}, "second"},  // not UTF-8
      {{{"HOSTNAME", "bad\xff"}, {"COMPUTERNAME", "\xc3\x28"}}, "Desktop Workstation"},
      {{{"HOSTNAME", "b\xc3\xbcro"}}, "b\xc3\xbcro"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one fails.
  for (const auto& c : cases) EXPECT_EQ(device_hostname(env_of(c.env)), c.hostname);
}

TEST(DeviceInfo, RecordHasExactlyFourKeysInByteOrder) {
  // The whole text is compared, not the parsed object, so a fifth key, added white space or
  // another key order fails the test.
  std::string text = device_info_json(env_of({{"HOSTNAME", "h"}}));
  EXPECT_EQ(text, std::string("{\"arch\":\"") + build_architecture() +
                      "\",\"hostname\":\"h\",\"isDesktop\":true,\"platform\":\"linux\"}");
#if defined(__x86_64__)
  // The comparison above takes the architecture from the same function the record uses, so it
  // passes on any machine; this pins the actual spelling on one of them.
  EXPECT_STREQ(build_architecture(), "x86_64");
#endif
}

// Removed last, after the client has written its jar.
struct TempDir {
  // The process id keeps test processes that run side by side out of each other's directories.
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vornic-commands-" + std::to_string(::getpid()));
  ~TempDir() { std::filesystem::remove_all(path); }
};

class CommandRouterTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not the order written here, so error_ exists
  // before make_biometric_prompt gets it, and http_ and biometric_ exist before router_ does. The
  // "cancel" setting makes an authentication end in kBiometricCancelled, and the empty environment
  // makes the hostname fall back to its fixed text.
  CommandRouterTest()
      : http_(UrlScope(*parse_origin("http://127.0.0.1:9")), dir_.path / ".cookies"),
        biometric_(make_biometric_prompt("cancel", error_)),
        router_(http_, *biometric_, env_of({})) {}

  struct Answer {
    bool done = false;
    std::optional<std::string> json;
    std::optional<std::string> error;
  };

  // Sends one message and runs the main loop until either callback has fired, so immediate and
  // later answers look the same to the tests. At most one of json and error is expected to be set.
  Answer call(const std::string& message) {
    // Shared with both callbacks, so one that fires after the wait has run out still writes to
    // live memory.
    auto answer = std::make_shared<Answer>();
    router_.handle(message, CommandReply{
                                [answer](std::string j) {
                                  answer->json = j;
                                  answer->done = true;
                                },
                                [answer](std::string e) {
                                  answer->error = e;
                                  answer->done = true;
                                },
                            });
    // EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_TRUE(run_until([&] { return answer->done; }));
    return *answer;
  }

  // Declared first and therefore destroyed last, after the client whose jar lies inside it.
  TempDir dir_;
  std::string error_;
  NativeHttpClient http_;
  std::unique_ptr<BiometricPrompt> biometric_;
  CommandRouter router_;
};

TEST_F(CommandRouterTest, UnknownCommandsAreNotFound) {
  EXPECT_EQ(call(R"({"command":"open_terminal","args":{}})").error,
            "command open_terminal not found");
  // The biometric facility's secure-storage operations are not offered.
  EXPECT_EQ(call(R"({"command":"biometric_set_data","args":{"name":"k"}})").error,
            "command biometric_set_data not found");
}

TEST_F(CommandRouterTest, MalformedMessagesAreRefused) {
  // In turn: empty text, text that is not JSON, JSON that is not an object, no command, and a
  // command that is not a string.
  for (const char* m : {"", "not json", "[]", R"({"args":{}})", R"({"command":7})"}) {
    Answer a = call(m);
    ASSERT_TRUE(a.error) << m;
    // rfind with start position 0 can match only at the front, so this is a starts-with test; the
    // rest of the message is left open.
    EXPECT_EQ(a.error->rfind("invalid IPC message", 0), 0u) << m;
  }
  EXPECT_EQ(call(R"({"command":"http_fetch","args":[1]})").error,
            "invalid args for command http_fetch: expected an object");
}

TEST_F(CommandRouterTest, DeviceInfoAnswersTheRecord) {
  Answer a = call(R"({"command":"get_desktop_device_info"})");
  ASSERT_TRUE(a.json);
  EXPECT_EQ(*a.json, device_info_json(env_of({})));
  EXPECT_EQ(json::parse(*a.json)["hostname"], "Desktop Workstation");
}

TEST_F(CommandRouterTest, FetchOutsideTheScopeIsRefusedWithTheUrl) {
  for (const char* url :
       {"https://example.com/api/auth/me", "http://127.0.0.1:10/api/x", "https://127.0.0.1:9/api/x",
        "http://127.0.0.1:9@evil.test/api", "file:///etc/passwd", "/api/auth/me"}) {
    json msg = {{"command", "http_fetch"},
                {"args", {{"method", "GET"}, {"url", url}, {"headers", json::array()}}}};
    EXPECT_EQ(call(msg.dump()).error,
              std::string("url not allowed on the configured scope: ") + url);
  }
}

TEST_F(CommandRouterTest, FetchArgumentsAreChecked) {
  // The inner lists are spelled json::array because nlohmann::json turns a braced list of pairs
  // that begin with strings into an object. The error column holds just the telling part of each
  // message.
  struct Case {
    json args;
    std::string error;
  } cases[] = {
      {json::object(), "url must be a string"},
      {{{"url", "http://127.0.0.1:9/"}, {"headers", json::array({json::array({"a"})})}},
       "headers must be a list of [name, value] pairs"},
      {{{"url", "http://127.0.0.1:9/"}, {"body", "not base64!"}},
       "body must be base64 text or null"},
      {{{"url", "http://127.0.0.1:9/"}, {"maxRedirections", -1}},
       "maxRedirections must be a non-negative whole number"},
      {{{"url", "http://127.0.0.1:9/"},
        {"headers", json::array({json::array({"X-A", "1\r\nInjected: yes"})})}},
       "invalid value for header X-A"},
      {{{"url", "http://127.0.0.1:9/"}, {"method", "GET /x"}}, "invalid method: GET /x"},
  };
  for (const auto& c : cases) {
    Answer a = call(json{{"command", "http_fetch"}, {"args", c.args}}.dump());
    ASSERT_TRUE(a.error) << c.args;
    // A substring search, since the full message may carry a prefix such as "invalid args for
    // command http_fetch_read_body: ".
    EXPECT_NE(a.error->find(c.error), std::string::npos) << *a.error;
  }
  EXPECT_EQ(call(R"({"command":"http_fetch_read_body","args":{"rid":99}})").error,
            "invalid request id 99");
  EXPECT_EQ(call(R"({"command":"http_fetch_read_body","args":{"rid":"x"}})").error,
            "invalid args for command http_fetch_read_body: rid must be a request id");
  // Cancelling an id that does not exist succeeds with null, unlike reading from it, so a cancel
  // that comes after the request has ended does no harm.
  EXPECT_EQ(call(R"({"command":"http_fetch_cancel","args":{"rid":99}})").json, "null");
}

TEST_F(CommandRouterTest, BiometricCommands) {
  EXPECT_EQ(call(R"({"command":"biometric_status"})").json,
            R"({"biometryType":"fingerprint","isAvailable":true})");
  EXPECT_EQ(call(R"({"command":"biometric_authenticate","args":{"reason":"Unlock Vornic"}})").error,
            kBiometricCancelled);
  EXPECT_EQ(call(R"({"command":"biometric_authenticate","args":{}})").error,
            "invalid args for command biometric_authenticate: reason must be a string");
}

// No setting at all and an empty one both end in "unavailable", and neither fills the error text.
// That text is reserved for a setting that is not one of the known words.
TEST(BiometricPrompt, BackendFollowsTheTestSetting) {
  std::string error;
  auto unavailable = make_biometric_prompt(nullptr, error);
  EXPECT_FALSE(unavailable->status().available);
  EXPECT_EQ(unavailable->status().biometry_type, "none");
  EXPECT_EQ(unavailable->status().error, kBiometricUnavailable);

  struct Case {
    const char* setting;
    std::optional<std::string> outcome;
  } cases[] = {{"success", std::nullopt},
               {"cancel", std::string(kBiometricCancelled)},
               {"failure", std::string(kBiometricFailed)},
               {"", std::string(kBiometricUnavailable)}};
  for (const auto& c : cases) {
    auto prompt = make_biometric_prompt(c.setting, error);
    EXPECT_TRUE(error.empty());
    bool answered = false;
    // Starts at a value no backend reports, because success is std::nullopt and could not be told
    // from a callback that never ran.
    std::optional<std::string> got = "unset";
    prompt->authenticate("Unlock Vornic with Fingerprint", [&](std::optional<std::string> e) {
      got = e;
      answered = true;
    });
    EXPECT_FALSE(answered);  // answered later, like a real prompt
    ASSERT_TRUE(run_until([&] { return answered; }));
    EXPECT_EQ(got, c.outcome) << c.setting;
  }

  make_biometric_prompt("maybe", error);
  EXPECT_EQ(error, "VORNIC_DESKTOP_BIOMETRIC must be success, cancel or failure, got \"maybe\"");
}

TEST(Base64, StrictDecodingAndRoundTrip) {
  // The length is given because the first byte is NUL, which would otherwise end the string at
  // once: three raw bytes, a space, six letters and a newline make 11.
  std::string bytes("\x00\xff\x10 binary\n", 11);
  EXPECT_EQ(decode_base64(encode_base64(bytes)), bytes);
  // Empty input is valid and decodes to an empty string, not to std::nullopt.
  EXPECT_EQ(decode_base64(""), "");
  EXPECT_EQ(decode_base64("aGk="), "hi");
  // In turn: padding left out, padding in the middle, too much padding, data after padding,
  // characters outside the alphabet, and a trailing space.
  for (const char* bad : {"aGk", "aG=k", "a===", "aGk=aGk=", "!!!!", "aGk= "}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
}

}  // namespace
