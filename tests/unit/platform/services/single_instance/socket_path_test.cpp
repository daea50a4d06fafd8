#include "platform/services/single_instance/socket_path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

namespace dovra::platform::single_instance {
namespace {

EnvironmentLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(SocketPath, TmpFormReplacesDotsAndDashes) {
  EXPECT_EQ(tmp_socket_path("com.dovra.desktop"), "/tmp/com_dovra_desktop_si.sock");
  EXPECT_EQ(tmp_socket_path("org.my-app.x"), "/tmp/org_my_app_x_si.sock");
}

TEST(SocketPath, RuntimeFolderWhenItIsAnAbsoluteFolderElseTmp) {
  const auto runtime =
      std::filesystem::temp_directory_path() / ("dovra-runtime-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);

  EXPECT_EQ(socket_path(environment({{"XDG_RUNTIME_DIR", runtime.string()}}), "com.dovra.desktop"),
            runtime / "com.dovra.desktop_si.sock");
  const std::string tmp = "/tmp/com_dovra_desktop_si.sock";
  for (const char* value : {"", "run/user/1000", "/nonexistent/dovra-runtime"}) {
    EXPECT_EQ(socket_path(environment({{"XDG_RUNTIME_DIR", value}}), "com.dovra.desktop"), tmp)
        << value;
  }
  EXPECT_EQ(socket_path(environment({}), "com.dovra.desktop"), tmp);
  EXPECT_EQ(lock_path(runtime / "a_si.sock"), runtime / "a_si.sock.lock");
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace dovra::platform::single_instance
