// Prints how long installing an update takes (the helper reads, verifies and unpacks the
// archive beside the app folder and swaps the folders) next to `tar -xzf` of the same archive.
// Figures only; nothing is asserted.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "src/updates/install/app_folder.hpp"
#include "src/updates/install/install.hpp"
#include "support/base64/base64.hpp"
#include "support/fs/temp_folder.hpp"
#include "support/fs/tree.hpp"
#include "support/process/run_program.hpp"
#include "tests/release_service/minisign_key.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRounds = 5;

// A bundle shaped like a real one: a few large libraries, many small resources.
void make_bundle(const fs::path& top) {
  // The fixed seed gives the same noise in every run, so archives stay comparable between runs.
  std::mt19937 random(7);
  fs::create_directories(top / "lib");
  fs::create_directories(top / "share");
  auto write = [&](const fs::path& path, std::size_t size) {
    std::string data(size, '\0');
    // Half noise, half repeated text: compresses about as well as program code.
    for (std::size_t i = 0; i < size; ++i) {
      // Blocks of 4096 bytes alternate: bytes 0 to 4095 repeat the text, 4096 to 8191 are noise.
      // The text has 12 characters, so i % 12 never reaches its closing NUL.
      data[i] = (i / 4096) % 2 ? static_cast<char>(random()) : "dovra shell "[i % 12];
    }
    std::ofstream(path, std::ios::binary) << data;
  };
  write(top / "dovra", 4 << 20);
  // A file made through ofstream is not executable, so the mode is set afterwards; tar records it
  // in the archive.
  fs::permissions(top / "dovra", fs::perms(0755));
  std::ofstream(top / dovra::updates::kAppFolderMarker);
  fs::copy_file(DOVRA_UPDATE_HELPER, top / dovra::updates::kUpdateHelperName);
  // Twelve libraries of 6 MiB make 72 MiB, and the 2000 resources of 8 KiB below add nearly 16
  // MiB: the first weigh on throughput, the second on the cost of creating files.
  for (int i = 0; i < 12; ++i) write(top / "lib" / ("lib" + std::to_string(i) + ".so"), 6 << 20);
  for (int i = 0; i < 2000; ++i) write(top / "share" / ("r" + std::to_string(i)), 8 << 10);
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts its own copy. Needs at least one value; five rounds give index 2, the true middle, while
// an even count would give the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Gives 0 for success like an exit status, so a true result in the conditions below means failure.
int run(const std::vector<std::string>& argv) {
  auto outcome = dovra::process::run_program(argv, {.search_path = true});
  return outcome && outcome->succeeded() ? 0 : 1;
}

}  // namespace

int main() {
  auto work = dovra::fs::make_private_folder(dovra::fs::user_temp_folder(std::nullopt),
                                             "dovra-install-bench-");
  if (!work) return std::fprintf(stderr, "%s\n", work.error().message.c_str()), 1;
  const fs::path root = *work;
  make_bundle(root / "source" / "Dovra");
  const auto archive_path = root / "release.tar.gz";
  // The -C option makes the entries start at "Dovra" instead of carrying the temporary folder's
  // path.
  if (run({"tar", "-czf", archive_path.string(), "-C", (root / "source").string(), "Dovra"})) {
    return std::fprintf(stderr, "tar -czf failed\n"), 1;
  }
  std::ifstream in(archive_path, std::ios::binary);
  // The whole archive is held in memory because install_update takes its bytes. Loading it here
  // keeps that read out of the timed part; istreambuf_iterator passes each byte on unchanged,
  // whitespace included.
  const std::vector<std::uint8_t> archive{std::istreambuf_iterator<char>(in), {}};

  std::vector<double> tar_times, install_times;
  for (int round = 0; round < kRounds; ++round) {
    // Each round unpacks into an empty folder, since the last one is removed after its time is
    // taken. Overwriting existing files would be a different measurement.
    const auto target = root / "tar-out";
    fs::create_directories(target);
    auto start = Clock::now();
    if (run({"tar", "-xzf", archive_path.string(), "-C", target.string()})) return 1;
    tar_times.push_back(milliseconds(Clock::now() - start));
    (void)dovra::fs::remove_tree(target);
  }

  // Signed as a publisher signs, for a version newer than the helper's own.
  const dovra::release_service::MinisignKey key(fs::path(DOVRA_TEST_UPDATE_KEYS) / "key.pub",
                                                fs::path(DOVRA_TEST_UPDATE_KEYS) / "key.sec");
  // The version stands both here and in the comment signed with the archive; change the two
  // together.
  const dovra::updates::InstallRequest request{
      .version = "1.0.1",
      .signature =
          dovra::base64::encode(key.sign_file(archive_path, "timestamp:1600000000\tversion:1.0.1")),
  };
  const auto app = root / "apps" / "Dovra";
  fs::create_directories(root / "apps");
  // An installed app has to be there to be replaced. It is a copy, so the source folder stays
  // intact.
  fs::copy(root / "source" / "Dovra", app, fs::copy_options::recursive);
  const dovra::updates::InstallSettings settings{.executable = app / "dovra"};
  // Each round installs over the folder the round before left, under the same path, so the
  // settings stay valid throughout.
  for (int round = 0; round < kRounds; ++round) {
    auto start = Clock::now();
    auto installed = dovra::updates::install_update(request, archive, settings);
    // The clock is read before the result is checked, but a failed install ends the program, so no
    // median includes one.
    install_times.push_back(milliseconds(Clock::now() - start));
    if (!installed) return std::fprintf(stderr, "%s\n", installed.error().message.c_str()), 1;
  }

  const double tar = median(tar_times), install = median(install_times);
  std::printf("archive: %.1f MiB compressed, %zu rounds, medians\n",
              static_cast<double>(archive.size()) / (1 << 20), tar_times.size());
  std::printf("tar -xzf:        %8.1f ms\n", tar);
  std::printf(
      "install_update:  %8.1f ms (read + verify + unpack + swap + removal of the old "
      "folder)\n",
      install);
  // Above 1 the install is slower than plain tar: 300 ms against 200 ms prints 1.50.
  std::printf("ratio:           %8.2f\n", install / tar);
  (void)dovra::fs::remove_tree(root);
  return 0;
}
