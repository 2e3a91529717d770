// End-to-end test harness: runs a program the way a BBS runs the door, with
// the sysop's terminal on a pseudo-terminal and the caller on a telnet
// connection to 127.0.0.1, and reads both through libvterm 80 x 25 screens.
//
// Typical use:
//   VisitFolder folder;                      // a temporary door folder
//   folder.Screens().Config().DoorSys();     // (tests/visit_folder.h)
//   SysopTerminal sysop;
//   sysop.Start({binary, "DOOR.CFG"}, RemoteVisitEnv(port), folder.path);
//   TelnetCaller caller;
//   ASSERT_TRUE(caller.Connect(port, 5000));
//   ASSERT_TRUE(caller.screen.WaitForText("Druvo", 5000));
//   caller.Send("c");
//   EXPECT_EQ(sysop.WaitExit(2000), 0);
//
// Every screen is fed by its own reader thread, so it is always current;
// every wait takes a deadline in milliseconds and never blocks past it.
// The deadlines are written as an idle machine needs them and stretched by
// kWaitPatience, so the tests hold on a loaded machine too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

// How many times its given deadline a wait of the harness waits. A machine
// busy with other builds and tests can take several times as long as an
// idle one for a door to start or answer. A wait for something that comes
// costs nothing more; a wait that must see nothing happen (a door that must
// not end yet) only takes longer, and is the stricter for it.
constexpr int kWaitPatience = 4;

// What one cell of a terminal screen shows.
struct ScreenCell {
  std::string text;      // the glyph in UTF-8 ("" for an empty cell: shown as blank)
  int foreground = 7;    // PC colour 0-15 (bright included)
  int background = 0;    // PC colour 0-7
  bool blink = false;
  // The PC attribute this cell shows: foreground, background, blink bit.
  int Attribute() const { return foreground | (background << 4) | (blink ? 0x80 : 0); }
};

// An 80 x 25 terminal screen (libvterm), fed with bytes from a reader thread.
// A code-page-437 screen translates bytes 128-255 (the caller's BBS
// terminal); a UTF-8 screen takes them as they come (the sysop's terminal,
// and a caller's terminal of today).
class TerminalScreen {
 public:
  explicit TerminalScreen(bool cp437, int rows = 25, int columns = 80);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Feeds bytes as the terminal would receive them.
  void Feed(const char* bytes, size_t n);
  // Where the terminal's answers (cursor position reports ...) go.
  void SetAnswer(std::function<void(const char*, size_t)> answer);

  // A new size (a terminal window dragged larger or smaller).
  void Resize(int rows, int columns);
  int rows() const;
  int columns() const;
  // Row 1-25 as UTF-8 text, 80 columns, empty cells as blanks (rows and
  // columns of this screen's size).
  std::string Row(int row) const;
  // The row without trailing blanks.
  std::string RowTrimmed(int row) const;
  // The whole screen, rows joined by "\n" and trimmed (for failure output).
  std::string Dump() const;
  // Column 1-80, row 1-25.
  ScreenCell Cell(int column, int row) const;
  // Cursor position (1-based).
  int CursorColumn() const;
  int CursorRow() const;
  // True when the text (UTF-8) appears on some row.
  bool Contains(const std::string& text) const;
  // Waits until the text appears on some row (or on the given row).
  bool WaitForText(const std::string& text, int timeout_ms, int row = 0) const;
  // Waits until pred() holds, checking after every change of the screen.
  bool WaitUntil(const std::function<bool()>& pred, int timeout_ms) const;
  // Every byte fed so far (raw, before any translation).
  std::string Received() const;
  // How many bytes were fed so far (cheaper than Received().size()).
  size_t ReceivedSize() const;
  // The bytes fed from offset on.
  std::string ReceivedFrom(size_t offset) const;

 private:
  std::string RowLocked(int row) const;
  ScreenCell CellLocked(int column, int row) const;
  // locked_pred: pred runs with the screen locked (it uses the *Locked calls).
  bool WaitUntil(const std::function<bool()>& pred, int timeout_ms, bool locked_pred) const;

  bool cp437_;
  int rows_;
  int columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string received_;
  std::function<void(const char*, size_t)> answer_;
  std::string pending_answer_;  // the terminal's answers during one Feed
};

// The sysop's terminal: a program started on a pseudo-terminal of 80 x 25
// (or of the size given).
class SysopTerminal {
 public:
  explicit SysopTerminal(int rows = 25, int columns = 80);
  ~SysopTerminal();  // kills the program if it still runs

  // Starts argv[0] (a path) with the arguments, the environment of this
  // process plus env (an empty value removes a variable), in cwd.
  bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& cwd);
  // Keys typed on the sysop's keyboard (the terminal's own bytes: "\x1b[17~"
  // is F6, "\x1bOH" HOME, "\x1b" "d" ALT+D ...).
  void Send(const std::string& keys);
  // The terminal takes a new size, as a window does when it is dragged:
  // the program is told through its pseudo-terminal.
  void Resize(int rows, int columns);
  // The exit code, or -1 when the program did not end within the time (it is
  // then left running); a program killed by a signal gives 128 + signal.
  int WaitExit(int timeout_ms);
  bool Running();
  pid_t pid() const { return pid_; }

  TerminalScreen screen{false};

 private:
  void ReadLoop();

  pid_t pid_ = -1;
  int master_ = -1;
  int exit_code_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> drained_{false};  // the reader saw the pty's end
};

// The caller: a telnet client on 127.0.0.1 with an ANSI terminal that
// answers cursor position requests: a BBS terminal showing code page 437,
// or, with utf8_terminal, a terminal of today that takes UTF-8 both ways
// (it shows UTF-8 and its keys are sent as UTF-8).
class TelnetCaller {
 public:
  explicit TelnetCaller(bool utf8_terminal = false);
  ~TelnetCaller();

  // Connects to the port, retrying until the door listens or the time is up.
  bool Connect(int port, int timeout_ms);
  // Bytes typed by the caller (IAC is escaped).
  void Send(const std::string& keys);
  // Bytes put on the connection as they stand, telnet commands and broken
  // sequences included (nothing is escaped).
  void SendRawBytes(const std::string& bytes);
  // The caller hangs up.
  void HangUp();
  // True once the door closed the connection.
  bool Closed() const { return closed_; }
  bool WaitClosed(int timeout_ms) const;

  TerminalScreen screen;

 private:
  void ReadLoop();
  void SendRaw(const char* bytes, size_t n);

  int fd_ = -1;
  void* telnet_ = nullptr;  // telnet_t
  std::recursive_mutex send_mutex_;  // guards the telnet state too
  std::thread reader_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> stop_{false};
};

// A temporary door folder, removed with everything in it at the end.
struct DoorFolder {
  DoorFolder();
  ~DoorFolder();
  // Writes a file (bytes as given) and returns its full path.
  std::string Write(const std::string& name, const std::string& contents) const;
  std::string Read(const std::string& name) const;
  std::string path;
};

// A free TCP port on 127.0.0.1 (bound and released; good enough for tests).
int FreeLoopbackPort();
// The built programs: $CASINO_BINARY (the door) and a program beside it.
std::string CasinoBinary();
std::string BuiltProgram(const std::string& name);
// A built program that any account can run: the program itself when every
// folder above it lets others through, otherwise a copy in a folder of its
// own under /tmp (a clone may lie in a folder only its owner may enter, as
// root's home is). The copy is made once a process and left for the system's
// cleaning of /tmp; "" when no copy could be made.
std::string ProgramForAnyAccount(const std::string& name);
// A code page 437 text in UTF-8, as a UTF-8 screen shows it.
std::string Cp437ToUtf8(const std::string& cp437);

// What one run of a program to its end gave.
struct ProgramRun {
  int code = -1;    // exit code (128 + signal when killed; -1 when it overran its deadline)
  std::string out;  // standard output
  std::string err;  // standard error
};
// How a program is run (each part optional).
struct ProgramSetting {
  std::string cwd;                                // its working folder ("": this process's)
  std::map<std::string, std::string> env;         // over this process's; an empty value removes one
  int uid = -1;                                   // the account, when >= 0, without root's groups
  int gid = -1;
  std::string input;                              // its standard input, then end of file
  std::vector<std::pair<int, int>> handed;        // descriptors it inherits: {its number, ours}
  bool own_group = false;                         // a process group of its own, killed whole at the deadline
  int deadline_ms = 120000;                       // then it is killed
};
// Runs argv (argv[0] looked up on PATH when it names no folder) to its end,
// reading both outputs as they come so that neither pipe can fill and
// stall it.
ProgramRun RunProgram(const std::vector<std::string>& argv, const ProgramSetting& how = {});
