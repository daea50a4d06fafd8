// Runs every case of the Web Platform Tests' URL data through the parser.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.hpp"

namespace {

using nlohmann::json;

// Cases whose expectation comes from a newer UTS #46 mapping table than the one
// in ICU 72 (Unicode 15.0), each with its input and why. Nothing else may be
// excused. Empty: ICU 72 agrees with every case of the current data.
struct Excuse {
  std::string input;
  std::string reason;
};
const std::vector<Excuse> kExcused = {};

bool is_excused(const std::string& input) {
  for (const Excuse& excuse : kExcused) {
    if (excuse.input == input) return true;
  }
  return false;
}

json load_cases() {
  std::ifstream file(std::string(DOVRA_TESTDATA_DIR) + "/url/urltestdata.json");
  return json::parse(file, nullptr, /*allow_exceptions=*/false);
}

// Differences between the parse and the case's expectation, empty when it matches.
std::string mismatches(const json& expected, const std::optional<dovra::url::Url>& url,
                       const std::string& failure_name) {
  if (expected.value("failure", false)) {
    return url ? "parsed as " + url->href() + " but must fail" : "";
  }
  if (!url) return "failed with " + failure_name;
  const std::pair<const char*, std::string> actual[] = {
      {"href", url->href()},
      {"protocol", url->protocol()},
      {"username", url->username()},
      {"password", url->password()},
      {"host", url->host()},
      {"hostname", url->hostname()},
      {"port", url->port()},
      {"pathname", url->pathname()},
      {"search", url->search()},
      {"hash", url->hash()},
      {"origin", url->origin().serialize()},
  };
  std::string out;
  for (const auto& [key, value] : actual) {
    if (!expected.contains(key)) continue;  // origin is given on some cases only
    const std::string& want = expected.at(key).get_ref<const std::string&>();
    if (value != want) out += std::string(key) + ": got \"" + value + "\", want \"" + want + "\"; ";
  }
  return out;
}

TEST(UrlConformance, EveryCaseOfTheTestData) {
  if (std::string_view(DOVRA_TESTDATA_DIR).empty()) {
    GTEST_SKIP() << "the Web Platform Tests' URL data was not found beside the checkout "
                    "(../shared/testdata); configure with -DDOVRA_TESTDATA_DIR=<folder> to run it";
  }
  const json cases = load_cases();
  ASSERT_TRUE(cases.is_array()) << "cannot read " DOVRA_TESTDATA_DIR "/url/urltestdata.json";

  int total = 0, passed = 0, failed = 0, excused = 0;
  std::set<std::string> seen_excuses;
  for (const json& test : cases) {
    if (!test.is_object()) continue;  // comments
    ++total;
    // A "relativeTo" case fails only for want of a base ("#" resolves against any
    // real base), so it is checked like every other case: against its own base.
    const std::string& input = test.at("input").get_ref<const std::string&>();
    std::optional<dovra::url::Url> base;
    if (!test.at("base").is_null()) {
      auto parsed_base = dovra::url::parse(test.at("base").get_ref<const std::string&>());
      ASSERT_TRUE(parsed_base) << "base of " << input;
      base = std::move(*parsed_base);
    }
    std::optional<dovra::url::Url> url;
    std::string failure_name;
    auto parsed = dovra::url::parse_detailed(input, base ? &*base : nullptr);
    if (auto* ok = std::get_if<dovra::url::Url>(&parsed)) {
      url = std::move(*ok);
    } else {
      failure_name = std::get<dovra::url::ParseError>(parsed).name;
    }

    const std::string problems = mismatches(test, url, failure_name);
    if (is_excused(input)) {
      seen_excuses.insert(input);
      EXPECT_FALSE(problems.empty()) << "excuse no longer needed: " << json(input).dump();
    }
    if (problems.empty()) {
      ++passed;
    } else if (is_excused(input)) {
      ++excused;
    } else {
      ++failed;
      ADD_FAILURE() << "input " << json(input).dump() << " base " << test.at("base").dump() << ": "
                    << problems;
    }
  }
  std::cout << "urltestdata: " << total << " cases: " << passed << " passed, " << failed
            << " failed, " << excused << " excused\n";
  EXPECT_EQ(total, 891);
  for (const Excuse& excuse : kExcused) {
    EXPECT_TRUE(seen_excuses.contains(excuse.input))
        << "excused input not in the data: " << json(excuse.input).dump();
  }
}

}  // namespace
