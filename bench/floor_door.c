/* The floor for the door's key figures: the least a door can do. It blocks
 * in read() on the caller's line (descriptor 3) and writes a fixed answer
 * back for every key byte, in one write() where the line takes it.
 *   bench_floor_door BYTES_PER_KEY */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
  size_t size = argc > 1 ? (size_t)atol(argv[1]) : 1536;
  char *answer = malloc(size), keys[256];
  int one = 1;
  memset(answer, 'x', size);
  setsockopt(3, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (;;) {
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
