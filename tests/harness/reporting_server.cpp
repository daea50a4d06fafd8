/*
 * Launches a server with the write end of a pipe as its descriptor 3 and blocks until one line
 * arrives there. That line serves both as the sign of readiness and as the report handed back with
 * the running process.
 */
#include "tests/harness/reporting_server.hpp"

#include <chrono>
#include <utility>

#include "tests/harness/pipe.hpp"

namespace dovra::harness {

Result<ReportingServer> start_reporting_server(const std::vector<std::string>& argv,
                                               const Environment& environment) {
  Result<Pipe> pipe = make_pipe();
  if (!pipe) return pipe.error();
  Result<ChildProcess> server = ChildProcess::launch(LaunchOptions{
      .argv = argv,
      .environment = environment,
      .descriptor_3 = pipe->write_end.get(),
  });
  if (!server) return server.error();
  // With this copy closed the server's side holds the write end, so a server that dies early ends
  // the read at once instead of using up the 20 seconds.
  pipe->write_end.reset();

  Result<std::string> line = read_line(pipe->read_end.get(), std::chrono::seconds(20));
  // Returning the error destroys the local process handle, which stops the server.
  if (!line || line->empty()) {
    return make_error(argv.front() + " did not say it was ready: " +
                      (line ? std::string("empty line") : line.error().message));
  }
  return ReportingServer{.process = std::move(server).value(), .report = std::move(line).value()};
}

}  // namespace dovra::harness
