// The release check and the download against a local HTTPS service on loopback, whose
// certificate comes from a test authority that only these requests trust.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "src/updates/check/updater.hpp"
#include "support/log/log.hpp"
#include "tests/release_service/https_server.hpp"
#include "tests/release_service/minisign_key.hpp"

namespace dovra::updates {
namespace {

using namespace std::chrono_literals;
using release_service::Connection;
using release_service::HttpRequest;
using release_service::HttpsServer;
using release_service::redirect_to;
using release_service::respond;
using release_service::response_text;
using release_service::TestAuthority;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kEndpoint = "/api/desktop/releases/latest";

struct Record {
  log::Level level;
  std::string target;
  std::string message;
};

// The conventional proxy variables, cleared for each test and put back afterwards.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const auto* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const auto* name : {"https_proxy", "HTTPS_PROXY"}) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::string> saved_;
};

class UpdaterNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    authority_ = new TestAuthority("dovra updater test authority");
    key_ = new release_service::MinisignKey();
  }
  static void TearDownTestSuite() {
    delete authority_;
    delete key_;
  }

  Updater updater_for(const std::string& app_url) {
    Updater updater{
        .app_url = *url::parse(app_url),
        .current_version = *semver::parse("0.1.1"),
        .settings = {.pubkey = key_->pubkey_setting(), .require_signed_version = true},
        .extra_ca_pem = authority_->pem(),
        .target_keys = target_keys(DesktopSystem::gnu_linux),
    };
    // Short limits keep the failure cases quick; what they prove does not depend on them.
    updater.limits.check.connect_timeout = 2s;
    updater.limits.check.total_timeout = 30s;
    updater.limits.check.max_body_bytes = 64 * 1024;
    updater.limits.download.connect_timeout = 2s;
    updater.limits.download.low_speed_bytes_per_second = 1024;
    updater.limits.download.low_speed_time = 1s;
    updater.limits.download.max_body_bytes = 256 * 1024;
    return updater;
  }
  Updater updater() { return updater_for(server_.origin() + "/app?x=1"); }

  std::vector<Record> records_at_info_or_above() {
    const std::lock_guard lock(mutex_);
    std::vector<Record> kept;
    for (const auto& record : records_) {
      if (record.level <= log::Level::info) kept.push_back(record);
    }
    return kept;
  }
  void expect_one_error_record(const std::string& message) {
    const auto records = records_at_info_or_above();
    ASSERT_EQ(records.size(), 1u) << message;
    EXPECT_EQ(records[0].level, log::Level::error);
    EXPECT_EQ(records[0].target, "dovra::updater");
    EXPECT_EQ(records[0].message, message);
  }
  void clear_records() {
    const std::lock_guard lock(mutex_);
    records_.clear();
  }

  static std::string manifest(const std::string& version, const std::string& archive_url,
                              const std::string& signature) {
    return nlohmann::json{{"version", version}, {"url", archive_url}, {"signature", signature}}
        .dump();
  }

  static TestAuthority* authority_;
  static release_service::MinisignKey* key_;
  ProxyEnvironment proxy_environment_;
  HttpsServer server_{authority_->issue({"IP:127.0.0.1", "DNS:localhost"})};
  std::mutex mutex_;
  std::vector<Record> records_;
  // The process's log, for the length of a test.
  log::ScopedSink log_{[this](log::Level level, std::string_view target, std::string_view message) {
    const std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(target), std::string(message)});
  }};
};
TestAuthority* UpdaterNetworkTest::authority_ = nullptr;
release_service::MinisignKey* UpdaterNetworkTest::key_ = nullptr;

TEST_F(UpdaterNetworkTest, NoContentMeansNoUpdateAndTheRequestCarriesOnlyItsHeaders) {
  server_.on(std::string(kEndpoint), respond(204, ""));
  const auto checked = check_for_update(updater_for(
      "https://user:secret@127.0.0.1:" + std::to_string(server_.port()) + "/app?x=1#f"));
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  EXPECT_FALSE(checked->has_value());
  EXPECT_TRUE(records_at_info_or_above().empty());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kEndpoint);
  EXPECT_EQ(requests[0].headers.at("accept"), "application/json");
  EXPECT_EQ(requests[0].headers.at("user-agent"), kUserAgent);
  for (const auto* header : {"cookie", "authorization", "proxy-authorization"}) {
    EXPECT_FALSE(requests[0].headers.contains(header)) << header;
  }
}

TEST_F(UpdaterNetworkTest, OffersOnlyNewerReleases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.1.1", ""},       {"0.1.0", ""},
      {"0.1.2", "0.1.2"},  {"0.2.0-beta.1", "0.2.0-beta.1"},
      {"0.1.1-rc.1", ""},  {"0.1.1+7", "0.1.1+7"},
      {"v0.2.0", "0.2.0"},
  };
  for (const auto& [version, offered] : cases) {
    server_.on(std::string(kEndpoint),
               respond(200, manifest(version, "https://cdn.example/a.tar.gz", "sig")));
    const auto checked = check_for_update(updater());
    ASSERT_TRUE(checked.ok()) << version << ": " << checked.error().message;
    if (offered.empty()) {
      EXPECT_FALSE(checked->has_value()) << version;
    } else {
      ASSERT_TRUE(checked->has_value()) << version;
      EXPECT_EQ((*checked)->version, offered);
      EXPECT_EQ((*checked)->download_url.href(), "https://cdn.example/a.tar.gz");
      EXPECT_EQ((*checked)->signature, "sig");
    }
  }
  EXPECT_TRUE(records_at_info_or_above().empty());
}

TEST_F(UpdaterNetworkTest, AllowDowngradesOffersAnyOtherVersion) {
  server_.on(std::string(kEndpoint), respond(200, manifest("0.1.0", "https://cdn.example/a", "s")));
  auto updater_allowing = updater();
  updater_allowing.settings.allow_downgrades = true;
  const auto checked = check_for_update(updater_allowing);
  ASSERT_TRUE(checked.ok() && checked->has_value());
  EXPECT_EQ((*checked)->version, "0.1.0");
}

TEST_F(UpdaterNetworkTest, FailedResponsesGiveTheirErrorsAndRecords) {
  struct Case {
    int status;
    std::string body;
    std::string error;   // exact, or the start of a decoding error
    std::string record;  // empty: no record
  };
  const std::vector<Case> cases = {
      {404, "{}", "Could not fetch a valid release JSON from the remote",
       "update endpoint did not respond with a successful status code"},
      {500, "", "Could not fetch a valid release JSON from the remote",
       "update endpoint did not respond with a successful status code"},
      {200, "", "error decoding response body: ", ""},
      {200, "<html>", "error decoding response body: ", ""},
      {200, R"({"url": "https://cdn.example/a", "signature": "s"})", "missing field `version`",
       "failed to deserialize update response: missing field `version`"},
      {200, R"({"version": "9.0.0", "platforms": {"darwin-x86_64": {"url": "https://a.example/",
         "signature": "s"}}})",
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object",
       ""},
      {200, R"({"version": "0.0.1", "platforms": {}})",
       "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object",
       ""},
  };
  for (const auto& [status, body, error, record] : cases) {
    clear_records();
    server_.on(std::string(kEndpoint), respond(status, body));
    const auto checked = check_for_update(updater());
    ASSERT_FALSE(checked.ok()) << status << " " << body;
    EXPECT_THAT(checked.error().message, StartsWith(error));
    if (record.empty()) {
      EXPECT_TRUE(records_at_info_or_above().empty()) << body;
    } else {
      expect_one_error_record(record);
    }
  }
}

TEST_F(UpdaterNetworkTest, FollowsTenRedirectsButNotEleven) {
  const std::string ok_manifest = manifest("0.2.0", "https://cdn.example/a", "s");
  server_.on("/manifest", respond(200, ok_manifest));
  for (int hop = 1; hop <= 10; ++hop) {
    server_.on("/ten/" + std::to_string(hop),
               redirect_to(hop == 9 ? "/manifest" : "/ten/" + std::to_string(hop + 1)));
    server_.on("/eleven/" + std::to_string(hop),
               redirect_to(hop == 10 ? "/manifest" : "/eleven/" + std::to_string(hop + 1)));
  }
  server_.on(std::string(kEndpoint), redirect_to("/ten/1"));
  const auto ten = check_for_update(updater());
  ASSERT_TRUE(ten.ok()) << ten.error().message;
  EXPECT_TRUE(ten->has_value());

  server_.on(std::string(kEndpoint), redirect_to("/eleven/1"));
  const auto eleven = check_for_update(updater());
  ASSERT_FALSE(eleven.ok());
  EXPECT_THAT(eleven.error().message, HasSubstr("Maximum (10) redirects followed"));
  expect_one_error_record("failed to check for updates: " + eleven.error().message);

  clear_records();
  server_.on(std::string(kEndpoint), redirect_to(std::string(kEndpoint)));
  const auto loop = check_for_update(updater());
  ASSERT_FALSE(loop.ok());
  EXPECT_THAT(loop.error().message, HasSubstr("redirects followed"));
  expect_one_error_record("failed to check for updates: " + loop.error().message);
}

TEST_F(UpdaterNetworkTest, RefusesPlainHttpBeforeAnyRequest) {
  const auto checked =
      check_for_update(updater_for("http://127.0.0.1:" + std::to_string(server_.port())));
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message,
            "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_EQ(server_.connections(), 0);
  EXPECT_TRUE(records_at_info_or_above().empty());

  // Nor may a redirect lead the check to plain http.
  HttpsServer plain(std::nullopt);
  plain.on(std::string(kEndpoint), respond(200, manifest("0.2.0", "https://a.example/", "s")));
  server_.on(std::string(kEndpoint), redirect_to(plain.origin() + std::string(kEndpoint)));
  const auto redirected = check_for_update(updater());
  ASSERT_FALSE(redirected.ok());
  EXPECT_EQ(plain.connections(), 0);
}

TEST_F(UpdaterNetworkTest, RefusesServersItCannotTrust) {
  TestAuthority stranger("stranger authority");
  HttpsServer untrusted(stranger.issue({"IP:127.0.0.1"}));
  HttpsServer wrong_name(authority_->issue({"DNS:other.example"}));
  for (auto* server : {&untrusted, &wrong_name}) {
    clear_records();
    server->on(std::string(kEndpoint), respond(204, ""));
    const auto checked = check_for_update(updater_for(server->origin()));
    ASSERT_FALSE(checked.ok());
    EXPECT_THAT(checked.error().message, StartsWith("request to " + server->origin() +
                                                    std::string(kEndpoint) + " failed: "));
    expect_one_error_record("failed to check for updates: " + checked.error().message);
    EXPECT_TRUE(server->requests().empty());
  }
}

TEST_F(UpdaterNetworkTest, AbandonsAStalledOrEndlessCheck) {
  server_.on(std::string(kEndpoint),
             [](const HttpRequest&, Connection& connection) { connection.pause(60s); });
  auto impatient = updater();
  impatient.limits.check.total_timeout = 1s;
  const auto stalled = check_for_update(impatient);
  ASSERT_FALSE(stalled.ok());
  EXPECT_THAT(stalled.error().message, HasSubstr("timed out"));

  server_.on(std::string(kEndpoint), [](const HttpRequest&, Connection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
    while (connection.send(chunk)) {
    }
  });
  const auto endless = check_for_update(updater());
  ASSERT_FALSE(endless.ok());
  EXPECT_THAT(endless.error().message, HasSubstr("the response is larger than 64 KiB"));
}

TEST_F(UpdaterNetworkTest, HonoursTheHttpsProxyVariable) {
  release_service::ConnectProxy proxy;
  setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  server_.on(std::string(kEndpoint), respond(204, ""));
  const auto checked = check_for_update(updater());
  ASSERT_TRUE(checked.ok()) << checked.error().message;
  EXPECT_EQ(proxy.tunnels(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server_.port())});
}

// The download half.

class DownloadTest : public UpdaterNetworkTest {
 protected:
  UpdateOffer offer_for(const std::string& archive_url, const std::string& version,
                        const std::string& signature) {
    return UpdateOffer{
        .version = version, .download_url = *url::parse(archive_url), .signature = signature};
  }
  const std::string archive_ = std::string(100'000, 'a') + "end of archive";
};

TEST_F(DownloadTest, CheckThenDownloadGivesVerifiedBytes) {
  HttpsServer plain(std::nullopt);
  plain.on("/dovra-0.2.0.tar.gz", respond(200, archive_, "application/gzip"));
  for (const bool legacy : {false, true}) {
    const auto signature = key_->sign_for_offer(archive_, "timestamp:1\tversion:0.2.0", legacy);
    // Per-platform form over https, archive over plain http: the signature protects it.
    server_.on(std::string(kEndpoint),
               respond(200, nlohmann::json{{"version", "v0.2.0"},
                                           {"platforms",
                                            {{"linux-x86_64",
                                              {{"url", plain.origin() + "/dovra-0.2.0.tar.gz"},
                                               {"signature", signature}}}}}}
                                .dump()));
    const auto checked = check_for_update(updater());
    ASSERT_TRUE(checked.ok() && checked->has_value());
    EXPECT_EQ((*checked)->target, "linux-x86_64");
    const auto downloaded = download_update(updater(), **checked);
    ASSERT_TRUE(downloaded.ok()) << downloaded.error().message;
    EXPECT_EQ(std::string(downloaded->begin(), downloaded->end()), archive_);
  }
  const auto requests = plain.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].headers.at("accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].headers.at("user-agent"), kUserAgent);
}

TEST_F(DownloadTest, AMissingArchiveNamesItsStatus) {
  const auto signature = key_->sign_for_offer(archive_, "version:0.2.0");
  for (const auto& [status, text] :
       std::vector<std::pair<int, std::string>>{{404, "404 Not Found"},
                                                {503, "503 Service Unavailable"},
                                                {599, "599 <unknown status code>"}}) {
    server_.on("/archive", respond(status, "missing"));
    const auto downloaded =
        download_update(updater(), offer_for(server_.origin() + "/archive", "0.2.0", signature));
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error().message, "Download request failed with status: `" + text + "`");
  }
}

TEST_F(DownloadTest, VerificationErrorsComeAfterTheDownload) {
  server_.on("/archive", respond(200, archive_));
  const auto url = server_.origin() + "/archive";
  const auto mismatch = download_update(
      updater(), offer_for(url, "0.3.0", key_->sign_for_offer(archive_, "version:0.2.0")));
  ASSERT_FALSE(mismatch.ok());
  EXPECT_THAT(mismatch.error().message, StartsWith("The update was signed for version 0.2.0 "));

  std::string flipped = archive_;
  flipped[10] ^= 1;
  const auto tampered = download_update(
      updater(), offer_for(url, "0.2.0", key_->sign_for_offer(flipped, "version:0.2.0")));
  ASSERT_FALSE(tampered.ok());
  EXPECT_EQ(tampered.error().message, "The signature verification failed");

  // A download error wins over an undecodable signature.
  const auto missing =
      download_update(updater(), offer_for(server_.origin() + "/none", "0.2.0", "!!"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "Download request failed with status: `404 Not Found`");
}

TEST_F(DownloadTest, AbandonsStalledSlowAndOversizedDownloads) {
  const auto signature = key_->sign_for_offer(archive_, "version:0.2.0");
  server_.on("/stalled", [](const HttpRequest&, Connection& connection) { connection.pause(60s); });
  server_.on("/trickle", [](const HttpRequest&, Connection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    while (connection.send("x") && connection.pause(50ms)) {
    }
  });
  server_.on("/endless", [](const HttpRequest&, Connection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::string chunk = "4000\r\n" + std::string(0x4000, 'z') + "\r\n";
    while (connection.send(chunk)) {
    }
  });
  server_.on("/announced", [](const HttpRequest&, Connection& connection) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n");
    connection.pause(60s);
  });
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/stalled", "Operation too slow"},
      {"/trickle", "Operation too slow"},
      {"/endless", "the response is larger than 256 KiB"},
      {"/announced", "the response is larger than 256 KiB"},
  };
  for (const auto& [path, text] : cases) {
    const auto url = server_.origin() + path;
    const auto downloaded = download_update(updater(), offer_for(url, "0.2.0", signature));
    ASSERT_FALSE(downloaded.ok()) << path;
    EXPECT_THAT(downloaded.error().message, StartsWith("request to " + url + " failed: "));
    EXPECT_THAT(downloaded.error().message, HasSubstr(text));
  }
}

}  // namespace
}  // namespace dovra::updates
