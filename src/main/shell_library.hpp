#pragma once

#include <filesystem>

#include "support/result.hpp"

// The shell proper, with GTK and WebKit, is a library beside the program, lib<program>-gui.so.
// The program loads it only once no running shell took this launch over, so a second launch
// hands over and ends without loading any window library.

namespace dovra::shell {

// The library's entry: runs the shell and gives the process's exit status.
extern "C" __attribute__((visibility("default"))) int dovra_shell_main(int argc, char** argv);
using ShellEntry = decltype(&dovra_shell_main);
inline constexpr const char* kShellEntryName = "dovra_shell_main";

// lib<program name>-gui.so in the program's folder.
std::filesystem::path shell_library_path(const std::filesystem::path& program);

// The loaded library, for the rest of the process's life.
struct ShellLibrary {
  ShellEntry entry;
};

// Loads the library and finds its entry.
Result<ShellLibrary> load_shell_library(const std::filesystem::path& program);

}  // namespace dovra::shell
