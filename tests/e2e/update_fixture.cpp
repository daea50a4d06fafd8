#include "tests/e2e/update_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "tests/e2e/harness/installed_shell.hpp"
#include "tests/harness/process_tree.hpp"

namespace dovra::e2e {
namespace {

namespace fs = std::filesystem;

// The app's pages on the shell's origin: the icon the splash page probes, and an /app page
// that tells the service which version the shell gave it.
constexpr const char* kAppPage = R"(<!doctype html><html><body><p>app</p><script>
  const desktop = window.__DOVRA_DESKTOP__;
  fetch("/report?version=" + encodeURIComponent(desktop ? desktop.version : "none"));
</script></body></html>)";
constexpr const char* kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8"/></svg>)";

// The tools the update tests install and publish with, from the paths their CMake targets
// define.
ReleaseTools release_tools() {
  return {.cmake = DOVRA_E2E_CMAKE,
          .build_dir = DOVRA_E2E_BUILD_DIR,
          .release_script = DOVRA_E2E_RELEASE_SCRIPT,
          .release_manifest = DOVRA_E2E_RELEASE_MANIFEST,
          .secret_key = fs::path(DOVRA_E2E_UPDATE_KEYS) / "key.sec"};
}

}  // namespace

void UpdateFixture::SetUp() {
  ShellTest::SetUp();
  if (HasFatalFailure()) return;
  // A relaunched shell is a child of the old one, and a helper outlives a killed shell; once
  // their parent ends they become ours.
  ASSERT_TRUE(harness::adopt_orphaned_descendants().ok());

  const fs::path keys = DOVRA_E2E_UPDATE_KEYS;
  // The run that trusts the built-in authority alone must not find it in the system store.
  if (std::getenv("DOVRA_E2E_SYSTEM_STORE_ONLY") != nullptr) {
    ASSERT_EQ(harness::read_file("/etc/ssl/certs/ca-certificates.crt")
                  .find(harness::read_file(keys / "ca.pem")),
              std::string::npos)
        << "the test authority is in the system store";
  }
  authority_.emplace(release_service::TestAuthority::from_files(keys / "ca.pem", keys / "ca.key"));
  server_.emplace(authority_->issue({"DNS:localhost", "IP:127.0.0.1"}), kUpdatePort);
  server_->on("/icon.svg", release_service::respond(200, kIcon, "image/svg+xml"));
  server_->on("/app", release_service::respond(200, kAppPage, "text/html"));
  server_->on("/report", release_service::respond(204, ""));

  prefix_ = home().work() / "prefix";
  ASSERT_NO_FATAL_FAILURE(install_into(prefix_, DOVRA_E2E_UPDATE_OLD));
  ASSERT_NO_FATAL_FAILURE(make_release());
}

void UpdateFixture::TearDown() {
  if (HasFailure() && server_) {
    std::cerr << "---- what the release service saw\n";
    for (const auto& request : server_->requests()) {
      std::cerr << request.method << " " << request.target << "\n";
    }
  }
  ShellTest::TearDown();
}

void UpdateFixture::install_into(const fs::path& prefix, const fs::path& shell) {
  auto installed = install_test_shell(release_tools(), prefix, shell, environment());
  ASSERT_TRUE(installed.ok()) << installed.error().message;
}

void UpdateFixture::make_release() {
  const fs::path out = home().work() / "release";
  auto made = make_test_release(release_tools(), DOVRA_E2E_UPDATE_NEW, "0.1.2",
                                "https://localhost:" + std::to_string(kUpdatePort) + "/releases",
                                home().work() / "stage", out, environment());
  ASSERT_TRUE(made.ok()) << made.error().message;
  archive_ = harness::read_file(out / "dovra-0.1.2.tar.gz");
  server_->on(kReleasePath, release_service::respond(200, harness::read_file(out / "latest.json")));
  server_->on(kArchivePath, release_service::respond(200, archive_, "application/gzip"));
}

std::size_t UpdateFixture::requests_for(std::string_view target) const {
  const auto requests = server_->requests();
  return static_cast<std::size_t>(
      std::count_if(requests.begin(), requests.end(),
                    [&](const auto& request) { return request.target == target; }));
}

}  // namespace dovra::e2e
