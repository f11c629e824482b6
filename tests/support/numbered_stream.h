#pragma once
#include <poll.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>

namespace testsupport {

// Reads the simulator's numbered stream (byte i is i % 251) from fd with poll/read alone, as a bare reader does,
// until total bytes came or nothing came for 30 s. The bytes read; *inOrder false when one was out of place.
inline qint64 readNumberedStream(int fd, qint64 total, bool* inOrder) {
  qint64 streamed = 0;
  *inOrder = true;
  char buffer[4096];
  pollfd waitOn{fd, POLLIN, 0};
  while (streamed<total&& ::poll(&waitOn, 1, 30000)> 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno != EAGAIN) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (static_cast<unsigned char>(buffer[i]) != static_cast<unsigned char>(streamed % 251)) *inOrder = false;
      ++streamed;
    }
  }
  return streamed;
}

}  // namespace testsupport
