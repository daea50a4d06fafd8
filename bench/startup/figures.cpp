#include "bench/startup/figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <set>

namespace dovra::bench {

namespace {

constexpr const char* kMainProcess = "main process";
// The targets, as ratios of the shell's figure to the baseline's.
constexpr double kAppTimeRatioTarget = 1.05;
constexpr double kMemoryRatioTarget = 0.75;

__attribute__((format(printf, 1, 2))) std::string text(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string result(static_cast<std::size_t>(std::max(length, 0)), '\0');
  std::vsnprintf(result.data(), result.size() + 1, format, arguments);
  va_end(arguments);
  return result;
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double mebibytes(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

std::string range(const std::vector<double>& values) {
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return text("%.1f-%.1f", *low, *high);
}

std::string value(double figure, const char* unit) {
  if (std::isnan(figure)) return "-";
  return text("%.1f %s", figure, unit);
}

std::string ratio(double shell, double baseline) {
  if (std::isnan(shell) || std::isnan(baseline) || baseline == 0.0) return "-";
  return text("%.3f", shell / baseline);
}

void print_columns(std::ostream& out, const std::string& label, const std::string& shell,
                   const std::string& baseline, const std::string& ratio_text,
                   const std::string& shell_range, const std::string& baseline_range) {
  out << text("%-28s%14s%14s%10s    %16s%16s\n", label.c_str(), shell.c_str(), baseline.c_str(),
              ratio_text.c_str(), shell_range.c_str(), baseline_range.c_str());
}

void print_row(std::ostream& out, const std::string& label, const std::vector<double>& shell,
               const std::vector<double>& baseline, const char* unit) {
  const double shell_median = median(shell);
  const double baseline_median = median(baseline);
  print_columns(out, label, value(shell_median, unit), value(baseline_median, unit),
                ratio(shell_median, baseline_median), range(shell), range(baseline));
}

std::string verdict(double shell, double baseline, double target) {
  if (std::isnan(shell) || std::isnan(baseline) || baseline == 0.0) return "no figures";
  const double measured = shell / baseline;
  return text("%s (%.3f, target at most %.2f)", measured <= target ? "met" : "missed", measured,
              target);
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

void ProgramSamples::add(const LaunchFigures& figures) {
  to_probe_ms_.push_back(milliseconds(figures.to_probe));
  to_app_ms_.push_back(milliseconds(figures.to_app));
  tree_pss_mib_.push_back(mebibytes(figures.tree_pss_kib()));
  tree_anonymous_mib_.push_back(mebibytes(figures.tree_anonymous_kib()));

  // Several processes of one kind (two web processes, say) count together.
  std::map<std::string, MemoryFigures> by_process;
  for (std::size_t i = 0; i < figures.memory.size(); ++i) {
    const auto& process = figures.memory[i];
    auto& sum = by_process[i == 0 ? kMainProcess : process.program];
    sum.pss_kib += process.figures.pss_kib;
    sum.anonymous_kib += process.figures.anonymous_kib;
  }
  for (const auto& [kind, sum] : by_process) {
    by_process_[kind].pss_mib.push_back(mebibytes(sum.pss_kib));
    by_process_[kind].anonymous_mib.push_back(mebibytes(sum.anonymous_kib));
  }
}

void print_launch(std::ostream& out, const std::string& label, const std::string& program,
                  const LaunchFigures& figures) {
  out << text("%-10s%-10s probe %6.1f ms  /app %6.1f ms  PSS %5.1f MiB (", label.c_str(),
              program.c_str(), milliseconds(figures.to_probe), milliseconds(figures.to_app),
              mebibytes(figures.tree_pss_kib()));
  for (std::size_t i = 0; i < figures.memory.size(); ++i) {
    const auto& process = figures.memory[i];
    out << text("%s%s %.1f", i == 0 ? "" : ", ", i == 0 ? "main" : process.program.c_str(),
                mebibytes(process.figures.pss_kib));
  }
  out << text(")  anonymous %5.1f MiB", mebibytes(figures.tree_anonymous_kib())) << std::endl;
}

void print_summary(std::ostream& out, const ProgramSamples& shell, const ProgramSamples& baseline) {
  out << text("\nmedians over %zu launches of %s and %zu of %s", shell.count(),
              shell.name().c_str(), baseline.count(), baseline.name().c_str());
  if (shell.failures() + baseline.failures() > 0) {
    out << text(" (%d and %d failed launches left out)", shell.failures(), baseline.failures());
  }
  out << "\n\n";
  print_columns(out, "", shell.name(), baseline.name(), "ratio", "range " + shell.name(),
                "range " + baseline.name());
  print_row(out, "start to probe (/icon.svg)", shell.to_probe_ms(), baseline.to_probe_ms(), "ms");
  print_row(out, "start to /app", shell.to_app_ms(), baseline.to_app_ms(), "ms");
  std::set<std::string> kinds;
  for (const auto& [kind, series] : shell.by_process()) kinds.insert(kind);
  for (const auto& [kind, series] : baseline.by_process()) kinds.insert(kind);
  using Series = ProgramSamples::ProcessSeries;
  const auto series_of = [](const ProgramSamples& samples, const std::string& kind) {
    const auto found = samples.by_process().find(kind);
    return found == samples.by_process().end() ? Series{} : found->second;
  };
  const auto print_breakdown = [&](std::vector<double> Series::*member) {
    for (const auto& kind : kinds) {
      print_row(out, "  " + kind, series_of(shell, kind).*member, series_of(baseline, kind).*member,
                "MiB");
    }
  };
  print_row(out, "tree PSS 4 s after /app", shell.tree_pss_mib(), baseline.tree_pss_mib(), "MiB");
  print_breakdown(&Series::pss_mib);
  print_row(out, "tree anonymous + shmem PSS", shell.tree_anonymous_mib(),
            baseline.tree_anonymous_mib(), "MiB");
  print_breakdown(&Series::anonymous_mib);

  out << "\ntargets:\n";
  out << "  " << shell.name() << " reaches /app within 1.05x the baseline's time: "
      << verdict(median(shell.to_app_ms()), median(baseline.to_app_ms()), kAppTimeRatioTarget)
      << "\n";
  out << "  its tree memory is at most 0.75x the baseline's: "
      << verdict(median(shell.tree_pss_mib()), median(baseline.tree_pss_mib()), kMemoryRatioTarget)
      << "\n";
}

}  // namespace dovra::bench
