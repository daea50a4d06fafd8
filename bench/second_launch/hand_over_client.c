/* The least a second launch must do: connect to the running shell's socket in
 * $XDG_RUNTIME_DIR and send the hand-over message (the working directory, two NUL bytes, the
 * arguments joined with NUL bytes), then end. The benchmark's yardstick for the shell's own
 * second launch.
 *
 *   hand_over_client PROGRAM [ARGUMENT...]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int append(char* buffer, size_t* used, size_t size, const char* text, size_t length) {
  if (*used + length > size) return 0;
  memcpy(buffer + *used, text, length);
  *used += length;
  return 1;
}

int main(int argc, char** argv) {
  static char message[64 * 1024];
  size_t used = 0;
  char directory[4096];
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (argc < 2 || !runtime || !getcwd(directory, sizeof directory)) return 2;
  if (snprintf(address.sun_path, sizeof address.sun_path, "%s/com.dovra.desktop_si.sock",
               runtime) >= (int)sizeof address.sun_path) {
    return 2;
  }
  if (!append(message, &used, sizeof message, directory, strlen(directory) + 1) ||
      !append(message, &used, sizeof message, "", 1)) {
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    if (!append(message, &used, sizeof message, argv[i], strlen(argv[i]) + (i + 1 < argc)))
      return 2;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, (const struct sockaddr*)&address, sizeof address) != 0) return 1;
  for (size_t sent = 0; sent < used;) {
    ssize_t count = send(fd, message + sent, used - sent, MSG_NOSIGNAL);
    if (count <= 0) return 1;
    sent += (size_t)count;
  }
  close(fd);
  return 0;
}
