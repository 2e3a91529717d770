/* The floor for the door's start: a statically linked program that writes
 * one line to the caller's line (descriptor 3) and ends. */
#include <unistd.h>

int main(void) { return write(3, "hello\r\n", 7) == 7 ? 0 : 1; }
