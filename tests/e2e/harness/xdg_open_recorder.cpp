/*
 * Puts a shell script named xdg-open into the bin folder and steers it through files in the work
 * folder. The script appends each call to the record, waits if told to hold, then exits with the
 * status on file. The recorder and the script share nothing but those files, so settings can
 * change between calls and even while one is held.
 */
#include "tests/e2e/harness/xdg_open_recorder.hpp"

#include "tests/harness/text_file.hpp"

namespace dovra::e2e {

namespace {

// Single-quotes a path for sh. A quote inside closes the string, adds an escaped quote and opens
// it again: a'b becomes 'a'\''b'.
std::string quoted(const std::filesystem::path& path) {
  std::string text = "'";
  for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

}  // namespace

Result<XdgOpenRecorder> XdgOpenRecorder::install(const std::filesystem::path& bin_folder,
                                                 const std::filesystem::path& work_folder) {
  XdgOpenRecorder recorder(work_folder / "recorder-calls", work_folder / "recorder-exit-status",
                           work_folder / "recorder-hold", work_folder / "recorder-release");
  const std::filesystem::path script = bin_folder / "xdg-open";
  // "$*" joins the arguments with the first character of IFS, here a tab; the parentheses keep
  // that IFS out of the rest. The status is read after the wait, so one set during a hold still
  // applies to the held call.
  const std::string text =
      "#!/bin/sh\n"
      "# Stands in for xdg-open: records the call instead of opening anything.\n"
      "(IFS=\"$(printf '\\t')\"; printf '%s\\n' \"$*\") >> " +
      quoted(recorder.record_) +
      "\n"
      "if [ -f " +
      quoted(recorder.hold_) + " ]; then waited=0; while [ ! -f " + quoted(recorder.release_) +
      " ] && [ $waited -lt 2400 ]; do sleep 0.05; waited=$((waited + 1)); done; fi\n"
      "status=0\n"
      "if [ -f " +
      quoted(recorder.exit_status_) + " ]; then status=$(cat " + quoted(recorder.exit_status_) +
      "); fi\n"
      "exit \"$status\"\n";
  if (!harness::write_file(script, text)) return make_error("cannot write " + script.string());
  std::error_code error;
  std::filesystem::permissions(script, std::filesystem::perms::owner_all, error);
  if (error) return make_error("cannot make " + script.string() + " executable");
  return recorder;
}

std::vector<std::string> XdgOpenRecorder::calls() const { return harness::read_lines(record_); }

Result<void> XdgOpenRecorder::set_exit_status(int status) const {
  if (!harness::write_file(exit_status_, std::to_string(status) + "\n")) {
    return make_error("cannot write " + exit_status_.string());
  }
  return {};
}

Result<void> XdgOpenRecorder::hold() const {
  // A release file left from an earlier hold would let the next call straight through, so it goes
  // before the hold file is written.
  std::error_code ignored;
  std::filesystem::remove(release_, ignored);
  if (!harness::write_file(hold_, "")) return make_error("cannot write " + hold_.string());
  return {};
}

Result<void> XdgOpenRecorder::release() const {
  if (!harness::write_file(release_, "")) return make_error("cannot write " + release_.string());
  return {};
}

}  // namespace dovra::e2e
