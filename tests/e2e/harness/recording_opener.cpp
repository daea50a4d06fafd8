/*
 * Writes a shell script named xdg-open into a bin folder and steers it through small files in the
 * work folder. The script appends its arguments to the record file, waits if a hold is on, then
 * exits with the chosen status. The files are looked at on each call, so a test can change the
 * behaviour without installing again.
 */
#include "tests/e2e/harness/recording_opener.hpp"

#include "tests/harness/text_file.hpp"

namespace dovra::e2e {

namespace {

// Quotes for sh: a single quote closes the string, adds an escaped quote and opens it again, so
// it's becomes 'it'\''s'.
std::string quoted(const std::filesystem::path& path) {
  std::string text = "'";
  for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

}  // namespace

Result<RecordingOpener> RecordingOpener::install(const std::filesystem::path& bin_folder,
                                                 const std::filesystem::path& work_folder) {
  RecordingOpener opener(work_folder / "opener-calls", work_folder / "opener-exit-status",
                         work_folder / "opener-hold", work_folder / "opener-release");
  const std::filesystem::path script = bin_folder / "xdg-open";
  // The call is recorded before the hold loop, so a test can see it while the opener still waits.
  // The status is read after the loop and may be set during the hold. The parentheses keep the
  // changed IFS, which joins the arguments with tabs, inside a subshell.
  const std::string text =
      "#!/bin/sh\n"
      "# Stands in for the desktop's opener: records the call instead of opening anything.\n"
      "(IFS=\"$(printf '\\t')\"; printf '%s\\n' \"$*\") >> " +
      quoted(opener.record_) +
      "\n"
      "if [ -f " +
      quoted(opener.hold_) + " ]; then while [ ! -f " + quoted(opener.release_) +
      " ]; do sleep 0.05; done; fi\n"
      "status=0\n"
      "if [ -f " +
      quoted(opener.exit_status_) + " ]; then status=$(cat " + quoted(opener.exit_status_) +
      "); fi\n"
      "exit \"$status\"\n";
  if (!harness::write_file(script, text)) return make_error("cannot write " + script.string());
  std::error_code error;
  std::filesystem::permissions(script, std::filesystem::perms::owner_all, error);
  if (error) return make_error("cannot make " + script.string() + " executable");
  return opener;
}

std::vector<std::string> RecordingOpener::calls() const { return harness::read_lines(record_); }

Result<void> RecordingOpener::set_exit_status(int status) const {
  if (!harness::write_file(exit_status_, std::to_string(status) + "\n")) {
    return make_error("cannot write " + exit_status_.string());
  }
  return {};
}

Result<void> RecordingOpener::hold() const {
  std::error_code ignored;
  // A release file left from an earlier hold would let the next call straight through, so it goes
  // first.
  std::filesystem::remove(release_, ignored);
  if (!harness::write_file(hold_, "")) return make_error("cannot write " + hold_.string());
  return {};
}

// The hold file stays, but with the release file beside it later calls do not wait, until hold()
// is used again.
Result<void> RecordingOpener::release() const {
  if (!harness::write_file(release_, "")) return make_error("cannot write " + release_.string());
  return {};
}

}  // namespace dovra::e2e
