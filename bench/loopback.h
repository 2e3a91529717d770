// The caller's line as a board hands it to a door, for the benchmarks: a
// loopback TCP connection made here, the program's end inherited as
// descriptor 3 (DOOR_COM1=fd:3), no sysop console.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// A connected pair of loopback TCP sockets: the program's end, the caller's.
inline bool LoopbackPair(int* program_end, int* caller_end) {
  int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(server, 1) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    perror("listen");
    close(server);
    return false;
  }
  *caller_end = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(*caller_end, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    perror("connect");
    close(server);
    return false;
  }
  int one = 1;
  setsockopt(*caller_end, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  *program_end = accept4(server, nullptr, nullptr, 0);
  close(server);
  return *program_end >= 0;
}

// Starts program (args after it) in folder (when given) with the program's
// end of a new loopback pair as descriptor 3 and standard input, output and
// error on /dev/null. *pid and *caller_end get the process and the
// caller's end; false when it could not start.
inline bool StartOnLoopback(const std::string& program, const std::vector<std::string>& args,
                            const std::string& folder, pid_t* pid, int* caller_end) {
  int program_end = -1;
  if (!LoopbackPair(&program_end, caller_end)) return false;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  *pid = fork();
  if (*pid == 0) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    dup2(program_end, 3);
    putenv(const_cast<char*>("DOOR_COM1=fd:3"));
    putenv(const_cast<char*>("DOOR_CONSOLE=none"));
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(program_end);
  return *pid > 0;
}
