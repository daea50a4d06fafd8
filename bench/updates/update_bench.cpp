// Figures for the updater, printed, never asserted:
//  - verification throughput of a release archive next to plain BLAKE2b-512 over the same
//    bytes (an "ED" signature costs one hashing pass, done while the bytes arrive);
//  - peak memory while downloading a large archive from a local HTTPS service, with and
//    without an announced length.
//
//   update_bench [archive MiB, default 128]

#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "src/updates/check/updater.hpp"
#include "src/updates/install/verification.hpp"
#include "support/base64/base64.hpp"
#include "tests/release_service/https_server.hpp"
#include "tests/release_service/minisign_key.hpp"
#include "tests/release_service/programs.hpp"

namespace {

using namespace dovra;
using namespace std::chrono_literals;
constexpr std::size_t kPiece = 16 * 1024;  // the size curl hands over at a time

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few runs, in MiB/s.
template <class Run>
double throughput(std::size_t bytes, Run run) {
  // Keeps the fastest of five runs, since other work on the machine mostly slows a run down.
  double best = 0;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::max(best, static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds_since(start));
  }
  return best;
}

// A high-water mark in KiB that never falls during the life of a process, which is why main gives
// each download its own child.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The text after the label is parsed by stol, which skips leading blanks and stops at the unit:
// "VmRSS:   5120 kB" gives 5120. Gives 0 when there is no such line.
long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 128;
  // A whole number of MiB is also a whole number of 16 KiB pieces (64 per MiB), so the loop below
  // writes exactly this many bytes and the announced Content-Length matches the file.
  const std::size_t size = mib * 1024 * 1024;
  if (sodium_init() < 0) return 1;

  release_service::TemporaryFolder folder;
  const auto archive_file = folder.path() / "archive.tar.gz";
  {
    // Written in pieces so that the bench itself holds no copy while it downloads.
    std::ofstream out(archive_file, std::ios::binary);
    // The fixed seed gives the same archive bytes on every run.
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> piece(kPiece / 8);
    for (std::size_t written = 0; written < size; written += kPiece) {
      for (auto& word : piece) word = random();
      out.write(reinterpret_cast<const char*>(piece.data()), kPiece);
    }
  }
  release_service::MinisignKey key;
  const auto signature = [&](bool legacy) {
    // The signed comment names the version. The updater is set to require a signed version, so
    // this text has to agree with the "0.2.0" in the offer and in the call to finish.
    return base64::encode(key.sign_file(archive_file, "version:0.2.0", legacy));
  };
  const auto prehashed_signature = signature(false);
  const auto legacy_signature = signature(true);

  release_service::TestAuthority authority("bench authority");
  release_service::HttpsServer server(authority.issue({"IP:127.0.0.1"}));
  const auto serve_file = [&archive_file, size](bool announce_length) {
    // The handler holds its own copies of the path, the size and the flag, so it stays usable
    // after serve_file has returned.
    return [=](const release_service::HttpRequest&, release_service::Connection& connection) {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      head += announce_length ? "Content-Length: " + std::to_string(size) + "\r\n\r\n"
                              : std::string("Transfer-Encoding: chunked\r\n\r\n");
      if (!connection.send(head)) return;
      std::ifstream in(archive_file, std::ios::binary);
      std::vector<char> piece(kPiece);
      // A short last read sets the stream's fail state but still leaves bytes in the buffer;
      // gcount() keeps the loop going for them and ends it once nothing was read.
      while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount()) {
        const std::string_view bytes(piece.data(), static_cast<std::size_t>(in.gcount()));
        // Without an announced length each piece goes out as a chunk: its size in hexadecimal, a
        // line break, the bytes, a line break. A full piece of 16384 bytes starts with "4000". A
        // failed send ends the response early.
        if (announce_length ? !connection.send(bytes) : !connection.send([&] {
              char length[32];
              std::snprintf(length, sizeof length, "%zx", bytes.size());
              return std::string(length) + "\r\n" + std::string(bytes) + "\r\n";
            }())) {
          return;
        }
      }
      // The zero-length chunk marks the end of the body, which the byte count does in the other
      // mode.
      if (!announce_length) connection.send("0\r\n\r\n");
    };
  };
  server.on("/length", serve_file(true));
  server.on("/chunked", serve_file(false));

  // The server's certificate comes from the bench's own authority, so the updater has to be given
  // that authority's PEM to accept the connection.
  updates::Updater updater{
      .app_url = *url::parse(server.origin()),
      .current_version = *semver::parse("0.1.1"),
      .settings = {.pubkey = key.pubkey_setting(), .require_signed_version = true},
      .extra_ca_pem = authority.pem(),
  };
  std::cout << "archive: " << mib << " MiB\n";
  // Each download in a child process of its own, so that each peak is its own.
  for (const auto* path : {"/length", "/chunked"}) {
    // Text still buffered at the fork would be copied into the child and printed a second time
    // when the child flushes.
    std::cout.flush();
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
      int status = 0;
      // Waiting here keeps the two downloads from overlapping; a child that fails or is killed
      // ends the bench with status 1.
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
      continue;
    }
    const long before = current_rss_kib();
    const auto start = std::chrono::steady_clock::now();
    auto archive = updates::download_update(
        updater, updates::UpdateOffer{.version = "0.2.0",
                                      .download_url = *url::parse(server.origin() + path),
                                      .signature = prehashed_signature});
    const double elapsed = seconds_since(start);
    if (!archive) {
      std::cerr << archive.error().message << "\n";
      _exit(1);
    }
    std::printf("download %-9s %6.1f MiB/s; resident before %ld MiB, peak %ld MiB\n", path,
                static_cast<double>(mib) / elapsed, before / 1024, peak_rss_kib() / 1024);
    std::fflush(stdout);
    // Leaves without running the destructors of the folder and the server, which the parent still
    // uses. _exit does not flush stdio either, hence the explicit fflush before it.
    _exit(0);
  }

  {
    // Loaded only after both children are done; read earlier, the whole archive would count in
    // their resident memory.
    const auto bytes = release_service::read_file(archive_file);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    // The reference figure: unkeyed hashing to 64 bytes, fed in the same piece size as the
    // verifier so that both make the same number of update calls.
    const double plain = throughput(size, [&] {
      crypto_generichash_blake2b_state state;
      crypto_generichash_blake2b_init(&state, nullptr, 0, 64);
      for (std::size_t i = 0; i < data.size(); i += kPiece) {
        crypto_generichash_blake2b_update(&state, data.data() + i,
                                          std::min(kPiece, data.size() - i));
      }
      std::uint8_t hash[64];
      crypto_generichash_blake2b_final(&state, hash, sizeof hash);
    });
    const auto verify = [&](const std::string& offer_signature) {
      return throughput(size, [&] {
        // A new verifier per run, built inside the timed section, so its construction is part of
        // the figure.
        updates::ArchiveVerifier verifier(key.pubkey_setting(), offer_signature);
        for (std::size_t i = 0; i < data.size(); i += kPiece) {
          verifier.update(data.subspan(i, std::min(kPiece, data.size() - i)));
        }
        // A rejected signature would make the timing meaningless, so the bench aborts and prints
        // no figure for it.
        if (!verifier.finish(data, "0.2.0", true).ok()) std::abort();
      });
    };
    const double prehashed = verify(prehashed_signature);
    const double legacy = verify(legacy_signature);
    std::printf("plain BLAKE2b-512:              %8.1f MiB/s\n", plain);
    // The ratio compares speeds: 900 MiB/s against a plain 1000 prints 0.90x, so lower means more
    // overhead.
    std::printf("verification, \"ED\" (streamed):  %8.1f MiB/s  (%.2fx of plain)\n", prehashed,
                prehashed / plain);
    std::printf("verification, \"Ed\" (legacy):    %8.1f MiB/s  (%.2fx of plain)\n", legacy,
                legacy / plain);
  }

  return 0;
}
