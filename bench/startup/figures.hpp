#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/startup/launch.hpp"

namespace dovra::bench {

// The middle value; the mean of the two middle ones for an even count. NaN when empty.
double median(std::vector<double> values);

// Every counted launch of one program.
class ProgramSamples {
 public:
  explicit ProgramSamples(std::string name) : name_(std::move(name)) {}

  void add(const LaunchFigures& figures);
  void add_failure() { ++failures_; }

  const std::string& name() const { return name_; }
  int failures() const { return failures_; }
  std::size_t count() const { return to_probe_ms_.size(); }
  const std::vector<double>& to_probe_ms() const { return to_probe_ms_; }
  const std::vector<double>& to_app_ms() const { return to_app_ms_; }
  const std::vector<double>& tree_pss_mib() const { return tree_pss_mib_; }
  const std::vector<double>& tree_anonymous_mib() const { return tree_anonymous_mib_; }

  struct ProcessSeries {
    std::vector<double> pss_mib;
    std::vector<double> anonymous_mib;
  };
  // Per kind of process: "main process" for the program itself, else the file it runs.
  const std::map<std::string, ProcessSeries>& by_process() const { return by_process_; }

 private:
  std::string name_;
  int failures_ = 0;
  std::vector<double> to_probe_ms_;
  std::vector<double> to_app_ms_;
  std::vector<double> tree_pss_mib_;
  std::vector<double> tree_anonymous_mib_;
  std::map<std::string, ProcessSeries> by_process_;
};

// One line for one launch, as it happens.
void print_launch(std::ostream& out, const std::string& label, const std::string& program,
                  const LaunchFigures& figures);

// A program the shell is measured against, and the ratios shell/it the shell should reach.
struct Yardstick {
  const ProgramSamples* samples;
  double app_time_target;  // launch to /app
  double memory_target;    // tree PSS once settled
};

// Medians of the shell and its yardsticks side by side, the ratios shell/yardstick, ranges and
// the targets.
void print_summary(std::ostream& out, const ProgramSamples& shell,
                   const std::vector<Yardstick>& yardsticks);

}  // namespace dovra::bench
