/* The floor for the door's key figures: the least a door can do. It blocks
 * in read() on the caller's line (descriptor 3) and writes a fixed answer
 * back for every key byte, in one write() where the line takes it. Given
 * TICK_MS it waits for each key in poll() instead, waking every TICK_MS as a
 * door with a clock on its screen must (the floor for waiting at a key).
 *   bench_floor_door BYTES_PER_KEY [TICK_MS] */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
  size_t size = argc > 1 ? (size_t)atol(argv[1]) : 1536;
  int tick_ms = argc > 2 ? atoi(argv[2]) : -1;
  char *answer = malloc(size), keys[256];
  int one = 1;
  memset(answer, 'x', size);
  setsockopt(3, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (;;) {
    struct pollfd line = {3, POLLIN, 0};
    if (tick_ms > 0)
      while (poll(&line, 1, tick_ms) == 0) {
      }
    ssize_t n = read(3, keys, sizeof keys);
    if (n <= 0) return 0;
    for (ssize_t k = 0; k < n; ++k)
      for (size_t sent = 0; sent < size;) {
        ssize_t w = write(3, answer + sent, size - sent);
        if (w <= 0) return 1;
        sent += (size_t)w;
      }
  }
}
