/*
 * Gathers the figures of many launches into one series per measure and prints them as a table of
 * medians, ratios and ranges. ProgramSamples::add converts each launch to milliseconds and MiB and
 * appends it; print_summary lines up the shell and its yardsticks and sends every measure through
 * print_row. An empty series has a NaN median, which value, ratio and verdict turn into a
 * placeholder, so missing data needs no special handling in the callers.
 */
#include "bench/startup/figures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <set>

namespace dovra::bench {

namespace {

// Serves both as the key in by_process_ and as the row label in the memory breakdowns.
constexpr const char* kMainProcess = "main process";

__attribute__((format(printf, 1, 2))) std::string text(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list measuring;
  // The measuring pass uses up its argument list, so it works on a copy and the original stays
  // usable for the second pass.
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string result(static_cast<std::size_t>(std::max(length, 0)), '\0');
  // The size passed includes the terminating NUL, which lands on the one the string already keeps
  // after its last character. A failed measurement gives length 0 and so an empty result.
  std::vsnprintf(result.data(), result.size() + 1, format, arguments);
  va_end(arguments);
  return result;
}

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double mebibytes(std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; }

// Lowest to highest value, so {12.04, 9.5, 11} gives "9.5-12.0".
std::string range(const std::vector<double>& values) {
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return text("%.1f-%.1f", *low, *high);
}

std::string value(double figure, const char* unit) {
  if (std::isnan(figure)) return "-";
  return text("%.1f %s", figure, unit);
}

// Below 1 the shell used less than the baseline: 450 against 500 gives "0.900". A zero baseline
// has no ratio and prints as "-".
std::string ratio(double shell, double baseline) {
  if (std::isnan(shell) || std::isnan(baseline) || baseline == 0.0) return "-";
  return text("%.3f", shell / baseline);
}

// One line: the label, each program's figure, the shell's ratio to each yardstick, each
// program's range.
void print_columns(std::ostream& out, const std::string& label,
                   const std::vector<std::string>& figures, const std::vector<std::string>& ratios,
                   const std::vector<std::string>& ranges) {
  // The widths are minimums: a longer text is not cut but pushes the rest of its line to the
  // right. The header goes through here as well, which keeps it above its columns.
  std::string line = text("%-28s", label.c_str());
  for (const auto& figure : figures) line += text("%14s", figure.c_str());
  for (const auto& ratio_text : ratios) line += text("%18s", ratio_text.c_str());
  line += "  ";
  for (const auto& range_text : ranges) line += text("%16s", range_text.c_str());
  out << line << "\n";
}

void print_row(std::ostream& out, const std::string& label,
               const std::vector<const std::vector<double>*>& series, const char* unit) {
  std::vector<std::string> figures;
  std::vector<std::string> ratios;
  std::vector<std::string> ranges;
  // The first series must be the shell's, as its median is the numerator of the ratios; the list
  // may not be empty.
  const double shell_median = median(*series.front());
  for (const auto* values : series) {
    figures.push_back(value(median(*values), unit));
    if (values != series.front()) ratios.push_back(ratio(shell_median, median(*values)));
    ranges.push_back(range(*values));
  }
  print_columns(out, label, figures, ratios, ranges);
}

std::string verdict(double shell, double baseline, double target) {
  if (std::isnan(shell) || std::isnan(baseline) || baseline == 0.0) return "no figures";
  const double measured = shell / baseline;
  // Compares the unrounded ratio, and reaching the target exactly counts as met. 450 against 400
  // is 1.125, which misses 1.10; a ratio of 1.1004 also misses it although it prints as 1.100.
  return text("%s (%.3f, target at most %.2f)", measured <= target ? "met" : "missed", measured,
              target);
}

}  // namespace

// Takes its own copy, so sorting leaves the caller's values in launch order. For {30, 10, 20, 40}
// middle is 2, and the result is (20 + 30) / 2 = 25.
double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

// Each launch adds one value to each of the four tree series, which is why count() can take the
// length of any one of them.
void ProgramSamples::add(const LaunchFigures& figures) {
  to_probe_ms_.push_back(milliseconds(figures.to_probe));
  to_app_ms_.push_back(milliseconds(figures.to_app));
  tree_pss_mib_.push_back(mebibytes(figures.tree_pss_kib()));
  tree_anonymous_mib_.push_back(mebibytes(figures.tree_anonymous_kib()));

  // Several processes of one kind (two web processes, say) count together.
  std::map<std::string, MemoryFigures> by_process;
  for (std::size_t i = 0; i < figures.memory.size(); ++i) {
    const auto& process = figures.memory[i];
    // The first entry is the launched program itself, whatever its file is called, so it is kept
    // apart from a descendant that runs the same file.
    auto& sum = by_process[i == 0 ? kMainProcess : process.program];
    sum.pss_kib += process.figures.pss_kib;
    sum.anonymous_kib += process.figures.anonymous_kib;
  }
  // Summing first gives one sample per kind and launch: two processes of 51200 and 30720 KiB
  // become a single 80 MiB. A kind absent from this launch gets no sample rather than a zero, so
  // its median covers only the launches where it was seen.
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
  // Flushes, so that the line shows while later launches are still running.
  out << text(")  anonymous %5.1f MiB", mebibytes(figures.tree_anonymous_kib())) << std::endl;
}

void print_summary(std::ostream& out, const ProgramSamples& shell,
                   const std::vector<Yardstick>& yardsticks) {
  // Holds the shell first and then the yardsticks in the order given; the header and the rows
  // follow this order. The samples are only pointed to, so each yardstick's pointer must be valid
  // during the call.
  std::vector<const ProgramSamples*> programs{&shell};
  for (const auto& yardstick : yardsticks) programs.push_back(yardstick.samples);

  out << "\nmedians over";
  int failures = 0;
  for (const auto* program : programs) {
    out << text("%s %zu launches of %s", program == &shell ? "" : ",", program->count(),
                program->name().c_str());
    failures += program->failures();
  }
  if (failures > 0) out << text(" (%d failed launches left out)", failures);
  out << "\n\n";

  std::vector<std::string> names;
  std::vector<std::string> ratio_names;
  std::vector<std::string> range_names;
  for (const auto* program : programs) {
    names.push_back(program->name());
    if (program != &shell) ratio_names.push_back(shell.name() + "/" + program->name());
    range_names.push_back("range " + program->name());
  }
  print_columns(out, "", names, ratio_names, range_names);

  // Takes a pointer to a getter. The getters return references to vectors inside the samples, so
  // the addresses stay valid while the row is printed.
  const auto row = [&](const std::string& label, auto member, const char* unit) {
    std::vector<const std::vector<double>*> series;
    for (const auto* program : programs) series.push_back(&(program->*member)());
    print_row(out, label, series, unit);
  };
  row("start to probe (/icon.svg)", &ProgramSamples::to_probe_ms, "ms");
  row("start to /app", &ProgramSamples::to_app_ms, "ms");

  // The union of the kinds seen in any program, in sorted order, so both breakdowns list the same
  // rows.
  std::set<std::string> kinds;
  for (const auto* program : programs) {
    for (const auto& [kind, series] : program->by_process()) kinds.insert(kind);
  }
  using Series = ProgramSamples::ProcessSeries;
  // Stands in for a kind that a program never ran, whose figure and range then print as "-". It is
  // static because series_of returns its address.
  static const Series kNone;
  const auto series_of = [](const ProgramSamples& samples, const std::string& kind) {
    const auto found = samples.by_process().find(kind);
    return found == samples.by_process().end() ? &kNone : &found->second;
  };
  // The member pointer picks which of the two vectors of a ProcessSeries to print, so one loop
  // serves both the PSS and the anonymous rows.
  const auto print_breakdown = [&](std::vector<double> Series::*member) {
    for (const auto& kind : kinds) {
      std::vector<const std::vector<double>*> series;
      for (const auto* program : programs) series.push_back(&(series_of(*program, kind)->*member));
      print_row(out, "  " + kind, series, "MiB");
    }
  };
  row("tree PSS 4 s after /app", &ProgramSamples::tree_pss_mib, "MiB");
  print_breakdown(&Series::pss_mib);
  row("tree anonymous + shmem PSS", &ProgramSamples::tree_anonymous_mib, "MiB");
  print_breakdown(&Series::anonymous_mib);

  out << "\ntargets:\n";
  for (const auto& yardstick : yardsticks) {
    const ProgramSamples& other = *yardstick.samples;
    out << text("  %s reaches /app within %.2fx the time of %s: ", shell.name().c_str(),
                yardstick.app_time_target, other.name().c_str())
        << verdict(median(shell.to_app_ms()), median(other.to_app_ms()), yardstick.app_time_target)
        << "\n";
    out << text("  its tree memory is at most %.2fx that of %s: ", yardstick.memory_target,
                other.name().c_str())
        << verdict(median(shell.tree_pss_mib()), median(other.tree_pss_mib()),
                   yardstick.memory_target)
        << "\n";
  }
}

}  // namespace dovra::bench
