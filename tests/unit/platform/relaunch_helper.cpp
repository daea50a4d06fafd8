// A program that restarts itself once through the application's restart, for the relaunch
// test. It appends what happens to the record file named by its first argument:
//   run <n> <arguments after the record file, joined by '|'>
//   exit hook
//   log <message>          (records of the log facility)
// With "broken" as its second argument, the executable to relaunch does not exist. It runs the
// deep-link service as the shell does, so its dovra: arguments are links.

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "config/builtin_config.hpp"
#include "platform/application.hpp"
#include "platform/headless/headless_backend.hpp"
#include "platform/services/deep_link/deep_link_service.hpp"

namespace {

using namespace dovra;

std::string record_file;

void record(const std::string& line) { std::ofstream(record_file, std::ios::app) << line << '\n'; }

int runs_so_far() {
  std::ifstream in(record_file);
  int runs = 0;
  for (std::string line; std::getline(in, line);) runs += line.starts_with("run ");
  return runs;
}

class RecordingSink final : public platform::LogService {
 public:
  void write(log::Level, std::string_view, std::string_view message) override {
    record("log " + std::string(message));
  }
  void on_exit(platform::AppHandle&) override { record("exit hook"); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  record_file = argv[1];
  std::string arguments;
  for (int i = 2; i < argc; ++i) arguments += (i > 2 ? "|" : "") + std::string(argv[i]);
  const int run = runs_so_far() + 1;
  record("run " + std::to_string(run) + " " + arguments);
  if (run > 1) return 0;

  auto launch = platform::capture_launch(argc, argv);
  if (argc > 2 && std::string(argv[2]) == "broken") launch.executable = "/nonexistent/dovra";

  auto backend = std::make_unique<platform::headless::HeadlessBackend>();
  backend->quit_when_idle(false);
  platform::ApplicationBuilder builder(std::move(backend));
  builder.register_service(std::make_shared<RecordingSink>());
  builder.register_service(std::make_shared<platform::DeepLinkService>(launch.arguments));
  std::thread updater;
  builder.setup([&updater](platform::AppHandle& app) -> Result<void> {
    updater = std::thread([app] { (void)app.restart(); });
    return {};
  });
  auto identity = config::BuiltinConfig::create();
  if (!identity) return 3;
  auto built = builder.build(std::make_shared<const config::BuiltinConfig>(std::move(*identity)),
                             std::move(launch));
  if (!built || !built->application) return 4;
  auto status = built->application->run(nullptr);
  updater.join();
  if (!status) return 5;
  if (built->application->relaunch_if_requested()) return 0;
  return *status == platform::kRestartExitCode ? 6 : *status;
}
