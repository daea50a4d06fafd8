/*
 * Drives a single update pass and the cycle around it with fake steps and a fake clock, so nothing
 * is fetched, installed or waited for. FakeUpdater replays queued check results and puts steps and
 * log records into one list, so a test can compare the whole order of work and messages. FakeClock
 * records the requested sleeps and ends the cycle after a set number of passes. update_once gets
 * the pending version from its caller, while run_cycle has to carry it from pass to pass itself.
 */
#include "src/updates/cycle/update_cycle.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "support/log/log.hpp"

namespace dovra::updates {
namespace {

using Strings = std::vector<std::string>;

// The address is the same for each offer because the tests tell offers apart by version alone.
UpdateOffer offer(std::string version) {
  return {.version = std::move(version),
          .download_url = url::parse("https://svc.example/a").value()};
}

// Fake steps that replay one check result per pass and write down what happened, in order.
struct FakeUpdater {
  // Used up from the front, one result per check. Once it is empty, further checks succeed with no
  // offer.
  std::deque<Result<std::optional<UpdateOffer>>> checks;
  // Unlike the queued checks, these three errors are not used up: once set, the step fails on each
  // pass that reaches it.
  std::optional<std::string> replace_error;
  std::optional<std::string> download_error;
  std::optional<std::string> install_error;
  // "check", "can replace", "download 1.2.0", "install 1.2.0", "prompt 1.2.0", log records
  Strings events;
  int checks_made = 0;

  // The steps capture this fake by pointer, so it must outlive them and stay where it is. Each
  // step records its event before it returns an error, so a failed step still shows in the list.
  PassSteps steps() {
    return {
        .check = [this]() -> Result<std::optional<UpdateOffer>> {
          ++checks_made;
          events.push_back("check");
          if (checks.empty()) return std::optional<UpdateOffer>();
          auto next = checks.front();
          checks.pop_front();
          return next;
        },
        .check_replaceable = [this]() -> Result<void> {
          events.push_back("can replace");
          if (replace_error) return make_error(*replace_error);
          return {};
        },
        .download = [this](const UpdateOffer& o) -> Result<std::vector<std::uint8_t>> {
          events.push_back("download " + o.version);
          if (download_error) return make_error(*download_error);
          return std::vector<std::uint8_t>{1, 2, 3};
        },
        .install = [this](const UpdateOffer& o,
                          std::span<const std::uint8_t> bytes) -> Result<void> {
          // The fake download returns three bytes, so this shows that the downloaded data reached
          // the installation.
          EXPECT_EQ(bytes.size(), 3u);
          events.push_back("install " + o.version);
          if (install_error) return make_error(*install_error);
          return {};
        },
        .prompt_restart =
            [this](const std::string& version) { events.push_back("prompt " + version); },
    };
  }

  // The process's log records join the events while the fake lives.
  log::ScopedSink recorded{
      [this](log::Level level, std::string_view target, std::string_view message) {
        // The sink is declared after the event list and so is destroyed before it; no record can
        // arrive once the list is gone.
        EXPECT_EQ(target, "dovra::updates");
        // Level and message become one string, such as "INFO downloaded Dovra 1.2.0". A level not
        // listed here turns into "OTHER " and fails the comparison in the test.
        const char* name = level == log::Level::warn    ? "WARN "
                           : level == log::Level::info  ? "INFO "
                           : level == log::Level::debug ? "DEBUG "
                                                        : "OTHER ";
        events.push_back(name + std::string(message));
      }};
};

// A schedule whose sleeps are written down and end the cycle after `passes` passes.
struct FakeClock {
  int passes;
  std::vector<long> sleeps;
  // The schedule points back at this clock, which must live until run_cycle returns. The interval
  // of 21600 seconds is six hours.
  CycleSchedule schedule() {
    return {.first_delay = std::chrono::seconds(10),
            .interval = std::chrono::seconds(21600),
            .sleep = [this](std::chrono::seconds time) {
              sleeps.push_back(static_cast<long>(time.count()));
              // The sleep just recorded is already counted. With passes = 3 the first three sleeps
              // return true and the fourth returns false, which gives four sleeps around three
              // checks.
              return static_cast<int>(sleeps.size()) <= passes;
            }};
  }
};

TEST(UpdatePass, EachOutcomeWritesItsRecordsAndSetsThePendingVersionOnlyAfterAnInstall) {
  // The check result, the errors and pending_before are fed in; the events, pending_after and ok
  // are what must come out.
  struct Case {
    const char* name;
    Result<std::optional<UpdateOffer>> check;
    std::optional<std::string> pending_before;
    std::optional<std::string> download_error;
    std::optional<std::string> install_error;
    Strings events;
    std::optional<std::string> pending_after;
    bool ok;
    // Last and with a default, so only the case that needs it has to name it.
    std::optional<std::string> replace_error = {};
  };
  // The pending version decides whether an offer is acted on. With 1.2.0 pending, an offer of
  // 1.2.0 ends after the check and is still a success, while 1.3.0 goes through all steps and
  // becomes pending. When a step fails, the old value stays: 1.1.5 is still pending after 1.2.0
  // failed to install, so a later pass can try 1.2.0 again.
  const Case cases[] = {
      {"no newer release",
       std::optional<UpdateOffer>(),
       {},
       {},
       {},
       {"check", "DEBUG no update found"},
       {},
       true},
      {"check fails",
       make_error("Could not fetch a valid release JSON from the remote"),
       {},
       {},
       {},
       {"check"},
       {},
       false},
      {"installed already, waiting for a restart",
       std::optional(offer("1.2.0")),
       "1.2.0",
       {},
       {},
       {"check"},
       "1.2.0",
       true},
      {"newer release",
       std::optional(offer("1.2.0")),
       {},
       {},
       {},
       {"check", "can replace", "download 1.2.0", "INFO downloaded Dovra 1.2.0", "install 1.2.0",
        "DEBUG installed Dovra 1.2.0", "prompt 1.2.0"},
       "1.2.0",
       true},
      {"a release newer than the pending one",
       std::optional(offer("1.3.0")),
       "1.2.0",
       {},
       {},
       {"check", "can replace", "download 1.3.0", "INFO downloaded Dovra 1.3.0", "install 1.3.0",
        "DEBUG installed Dovra 1.3.0", "prompt 1.3.0"},
       "1.3.0",
       true},
      {"download or verification fails",
       std::optional(offer("1.2.0")),
       {},
       "bad signature",
       {},
       {"check", "can replace", "download 1.2.0"},
       {},
       false},
      {"installation fails",
       std::optional(offer("1.2.0")),
       "1.1.5",
       {},
       "Failed to move the new app into place",
       {"check", "can replace", "download 1.2.0", "INFO downloaded Dovra 1.2.0", "install 1.2.0"},
       "1.1.5",
       false},
      {"the application folder cannot be replaced",
       std::optional(offer("1.2.0")),
       "1.1.5",
       {},
       {},
       {"check", "can replace"},
       "1.1.5",
       false,
       "cannot install updates: /opt/dovra belongs to another user, and pkexec (to ask an "
       "administrator) is not on PATH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdater fake;
    fake.checks.push_back(c.check);
    fake.replace_error = c.replace_error;
    fake.download_error = c.download_error;
    fake.install_error = c.install_error;
    PendingVersion pending = c.pending_before;
    // A failed pass hands its error back without logging it, which is why the failing cases list
    // no WARN record. Writing the warning is left to run_cycle.
    auto pass = update_once(fake.steps(), pending);
    EXPECT_EQ(pass.ok(), c.ok);
    EXPECT_EQ(fake.events, c.events);
    EXPECT_EQ(pending, c.pending_after);
  }
}

TEST(UpdateCycle, FirstCheckAfterTheDelayThenOneEveryIntervalAndFailuresAreOneWarning) {
  FakeUpdater fake;
  fake.checks = {
      make_error("The configured updater endpoint must use a secure protocol like `https`."),
      make_error("The configured updater endpoint must use a secure protocol like `https`."),
      std::optional<UpdateOffer>()};
  FakeClock clock{.passes = 3};
  run_cycle(fake.steps(), clock.schedule());
  // The short delay comes once, then the full interval follows each pass, failed or not: a failure
  // neither shortens the wait nor ends the cycle. The last 21600 is the sleep that returns false.
  EXPECT_EQ(clock.sleeps, (std::vector<long>{10, 21600, 21600, 21600}));
  // run_cycle puts "update check failed: " before the error that the pass returned.
  const std::string warning =
      "WARN update check failed: The configured updater endpoint must use a secure protocol like "
      "`https`.";
  EXPECT_EQ(fake.events,
            (Strings{"check", warning, "check", warning, "check", "DEBUG no update found"}));
}

TEST(UpdateCycle, LaterMeansTheSameReleaseIsNeverAskedForAgainButANewerOneIs) {
  FakeUpdater fake;
  // Passes two and four offer the version installed just before, so each adds a single "check" to
  // the events. That holds only if run_cycle keeps the pending version between passes.
  fake.checks = {std::optional(offer("1.2.0")), std::optional(offer("1.2.0")),
                 std::optional(offer("1.3.0")), std::optional(offer("1.3.0"))};
  FakeClock clock{.passes = 4};
  run_cycle(fake.steps(), clock.schedule());
  EXPECT_EQ(fake.events,
            (Strings{"check", "can replace", "download 1.2.0", "INFO downloaded Dovra 1.2.0",
                     "install 1.2.0", "DEBUG installed Dovra 1.2.0", "prompt 1.2.0", "check",
                     "check", "can replace", "download 1.3.0", "INFO downloaded Dovra 1.3.0",
                     "install 1.3.0", "DEBUG installed Dovra 1.3.0", "prompt 1.3.0", "check"}));
}

TEST(UpdateCycle, AFailedInstallationIsTriedAgainAtTheNextPass) {
  FakeUpdater fake;
  fake.checks = {std::optional(offer("1.2.0")), std::optional(offer("1.2.0"))};
  // Stays set for both passes, so the second one fails in the same way and must repeat the
  // download as well.
  fake.install_error = "Failed to move the new app into place";
  FakeClock clock{.passes = 2};
  run_cycle(fake.steps(), clock.schedule());
  // The warning has the same prefix although the check itself succeeded; it covers a failure in
  // any step of the pass.
  const Strings one_pass = {
      "check",          "can replace",
      "download 1.2.0", "INFO downloaded Dovra 1.2.0",
      "install 1.2.0",  "WARN update check failed: Failed to move the new app into place"};
  Strings both = one_pass;
  both.insert(both.end(), one_pass.begin(), one_pass.end());
  EXPECT_EQ(fake.events, both);
}

TEST(UpdateCycle, AFolderThatCannotBeReplacedCostsNoDownloadAndOneWarningPerPass) {
  FakeUpdater fake;
  fake.checks = {std::optional(offer("1.2.0")), std::optional(offer("1.2.0"))};
  // The folder is asked about before the download, so this error ends the pass while nothing has
  // been fetched yet.
  fake.replace_error = "not installing the update: /opt/dovra is not an application folder";
  FakeClock clock{.passes = 2};
  run_cycle(fake.steps(), clock.schedule());
  const Strings one_pass = {
      "check", "can replace",
      "WARN update check failed: not installing the update: /opt/dovra is not an application "
      "folder"};
  Strings both = one_pass;
  both.insert(both.end(), one_pass.begin(), one_pass.end());
  EXPECT_EQ(fake.events, both);
}

TEST(UpdateCycle, QuittingWithinTheFirstDelayMakesNoRequest) {
  FakeUpdater fake;
  fake.checks = {std::optional(offer("1.2.0"))};
  // With zero passes the first sleep already returns false, because 1 <= 0 does not hold. The
  // queued offer would show up in the events if a check were made anyway.
  FakeClock clock{.passes = 0};
  run_cycle(fake.steps(), clock.schedule());
  EXPECT_EQ(clock.sleeps, (std::vector<long>{10}));
  EXPECT_EQ(fake.checks_made, 0);
  EXPECT_TRUE(fake.events.empty());
}

}  // namespace
}  // namespace dovra::updates
