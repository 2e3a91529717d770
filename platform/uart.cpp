// The PC's serial hardware: four 16550 UARTs, the two 8259 interrupt
// controllers, the interrupt vector table and the CPU's interrupt flag.
//
// The register file, the controllers and the lines are guarded by one lock
// (ModelLock). The CPU's interrupt flag is a second, recursive lock
// (CpuLock): the main line takes it to disable interrupts, and whoever plays
// the hardware takes it before calling a vector, so a handler never runs
// while interrupts are off, and never beside another handler. Lock order:
// CpuLock before ModelLock; a vector runs with CpuLock only.
//
// Real lines are served by one hardware thread that sleeps in poll() on
// their descriptors: it reads arriving bytes into the line's input queue,
// raises the receive interrupt, writes out what a flush left, and follows
// carrier and modem lines. Memory lines (tests) are served by hand on the
// caller's thread (UartDeliverPending, UartFlushTransmit), so tests are
// deterministic.
#include "platform/uart.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/idle.h"
#include "platform/line_backend.h"

namespace {

constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kStandardIrq[4] = {4, 3, 4, 3};

// UART register offsets.
constexpr int kRegData = 0, kRegIntEnable = 1, kRegIntId = 2, kRegLineControl = 3,
              kRegModemControl = 4, kRegLineStatus = 5, kRegModemStatus = 6, kRegScratch = 7;

constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
constexpr uint8_t kIerReceive = 0x01, kIerTransmit = 0x02, kIerModem = 0x08;
constexpr uint8_t kLsrDataReady = 0x01, kLsrThrEmpty = 0x20, kLsrIdle = 0x40;
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
constexpr int kFifoDepth = 16;
constexpr int kTriggerLevels[4] = {1, 4, 8, 14};

// The controllers' first vectors, as the PC's BIOS programs them.
constexpr uint8_t kMasterVectorBase = 0x08, kSlaveVectorBase = 0x70;
// Power-on masks: every line masked but the cascade input (IRQ 2), which
// the BIOS leaves open for the second controller.
constexpr uint8_t kMasterPowerOnMask = 0xFB, kSlavePowerOnMask = 0xFF;

// The hardware thread's name, as /proc shows it.
constexpr char kHardwareThreadName[] = "com-hardware";
// Interval at which terminals with modem lines are read (carrier within
// 100 ms).
constexpr int kModemPollMs = 50;
// How long the end of the program waits for a line to take its last bytes.
constexpr int kFinishWaitMs = 2000;
// Rounds of one delivery at most (a handler that keeps the line busy).
constexpr int kDeliveryRounds = 100000;

// One 16550: the registers the door sees.
struct Uart16550 {
  uint8_t ier = 0;
  uint8_t lcr = 0;
  uint8_t mcr = 0;
  uint8_t fcr = 0;   // FIFO enable (bit 0) and trigger level (bits 6-7)
  uint8_t scr = 0;
  uint8_t dll = 0;
  uint8_t dlm = 0;
  bool divisor_written = false;  // since the latch was opened
  uint8_t msr_lines = 0;         // CTS, DSR, RI, DCD as last reported
  uint8_t msr_delta = 0;         // their change bits (0-3), cleared by reading
  bool thre_pending = false;     // transmitter-empty interrupt waits
  int irq = 4;
};

// One 8259 interrupt controller.
struct Pic8259 {
  uint8_t mask = 0xFF;
  uint8_t in_service = 0;
  bool read_in_service = false;  // the command port reads ISR instead of IRR
};

// A COM port: its UART and the line behind it.
struct ComPort {
  Uart16550 uart;
  HostLine line;
  bool explicit_setting = false;         // DOOR_COMn or the drop file named the line
  bool stdio_setting = false;            // the line is standard input/output
  std::atomic<bool> open_pending{false}; // configured, opens at first access
};

// The whole model: one instance, made on first use and never destroyed (the
// hardware thread may outlive static destruction at exit).
struct PcModel {
  std::mutex lock;
  std::recursive_mutex cpu;
  ComPort ports[4];
  Pic8259 pic[2];
  InterruptVector vectors[256] = {};
  std::atomic<bool> configured{false};  // lines known (environment or tests)
  bool environment_done = false;        // UartAttachLinesFromEnvironment ran
  bool environment_ok = true;
  std::string environment_error;
  int wake_fd = -1;                     // readable when the door has news
  int control_fd = -1;                  // wakes the hardware thread
  bool thread_wanted = false;           // a host line is open
  bool thread_started = false;
  uint64_t generation = 0;              // bumped whenever lines are closed
  // The door sleeps in the idle wait watching the lines' input itself; the
  // hardware thread leaves the input to it meanwhile.
  std::atomic<bool> door_watching{false};
  // DOOR_CHARSET: a line attached from now on speaks UTF-8 when it says so.
  CallerCharset charset = CallerCharset::kCp437;
};

// Interrupt flag of this thread: how deep CpuDisableInterrupts is nested.
thread_local int CpuDisableDepth = 0;
// True on the hardware thread.
thread_local bool OnHardwareThread = false;

// Signal-safe copies of what UartHangUpTerminals needs.
std::atomic<int> SignalWakeFd{-1};
std::atomic<int> SignalControlFd{-1};
std::atomic<bool> HangUpRequested{false};
// SIGHUPs so far: a wait for a listening line's caller ends at the next one.
std::atomic<unsigned> HangUpCount{0};
thread_local unsigned HangUpsBeforeWait = 0;

// Told of the descriptors of every line about to open (the sysop console).
std::atomic<void (*)(const int*, int)> LineOpeningWatch{nullptr};

// The door's turn in a wait for a listening line's caller.
std::atomic<UartCallerWaitHook> CallerWaitHook{nullptr};

// One turn of a wait for a caller: the door's hook, then whether a SIGHUP
// came since this thread began to wait (the wait then ends).
bool HungUpDuringWait() {
  UartCallerWaitHook hook = CallerWaitHook.load();
  if (hook) hook();
  return HangUpCount.load() != HangUpsBeforeWait;
}

// Sets a PIC's power-on state.
void PicPowerOn(PcModel& pc) {
  pc.pic[0] = Pic8259();
  pc.pic[0].mask = kMasterPowerOnMask;
  pc.pic[1] = Pic8259();
  pc.pic[1].mask = kSlavePowerOnMask;
}

int LinesWatch(pollfd* fds, int room, uint32_t* wait_ms);
void LinesServe(const pollfd* fds, int count);

// The model, made at first use; it joins the idle wait then.
PcModel& Pc() {
  static PcModel* model = [] {
    PcModel* pc = new PcModel();
    pc->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    pc->control_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    SignalWakeFd.store(pc->wake_fd);
    SignalControlFd.store(pc->control_fd);
    PicPowerOn(*pc);
    for (int i = 0; i < 4; ++i) pc->ports[i].uart.irq = kStandardIrq[i];
    IdleAddBeforeSleep(kIdleLines, UartFlushTransmit);
    IdleAddSource(IdleSource{LinesWatch, LinesServe});
    return pc;
  }();
  return *model;
}

// What the idle wait watches of the lines this turn (the door's thread
// alone uses it).
UartInputWatch IdleLineWatch;

// The lines' part of the idle wait: the wake descriptor (news from the
// hardware thread) and the connected lines' input, which the door watches
// itself while it sleeps.
int LinesWatch(pollfd* fds, int room, uint32_t* wait_ms) {
  if (room < 1) return 0;
  fds[0] = pollfd{Pc().wake_fd, POLLIN, 0};
  int lines = room - 1 < 4 ? room - 1 : 4;
  return 1 + UartWatchInput(fds + 1, lines, &IdleLineWatch);
}

// Clears the wake descriptor once it was seen, and serves the lines' input.
void LinesServe(const pollfd* fds, int count) {
  if (count == 0) return;
  if (fds[0].revents) UartWakeClear();
  UartServeInput(fds + 1, IdleLineWatch);
}

// Adds one to an eventfd (signal-safe).
void Signal(int fd) {
  if (fd < 0) return;
  uint64_t one = 1;
  ssize_t ignored = write(fd, &one, sizeof one);
  (void)ignored;
}

// Empties an eventfd.
void Drain(int fd) {
  uint64_t value;
  ssize_t ignored = read(fd, &value, sizeof value);
  (void)ignored;
}

// Which COM port (0-3) a UART register belongs to, or -1.
int ComOfPort(uint16_t port) {
  for (int i = 0; i < 4; ++i)
    if (port >= kComBase[i] && port < kComBase[i] + 8) return i;
  return -1;
}

// A line that the hardware thread serves (not memory, not none).
bool IsHostLine(const HostLine& line) {
  return line.opened && line.kind != kLineMemory && line.kind != kLineNone;
}

// The carrier as the UART sees it.
bool CarrierUp(const HostLine& line) {
  return line.opened && line.connected && line.dcd;
}

// CTS, DSR, RI and DCD as the line shows them now.
uint8_t ModemLines(const HostLine& line) {
  // A port with no line (or one that failed to open) shows CTS and DSR up
  // and no carrier, so output runs off into nothing instead of stalling.
  if (!line.opened) return kMsrCts | kMsrDsr;
  uint8_t bits = 0;
  if (line.cts) bits |= kMsrCts;
  if (line.dsr) bits |= kMsrDsr;
  if (line.ri) bits |= kMsrRi;
  if (CarrierUp(line)) bits |= kMsrDcd;
  return bits;
}

// Notes changed modem lines in the change bits.
void UpdateModemStatus(ComPort& p) {
  uint8_t now = ModemLines(p.line);
  uint8_t changed = now ^ p.uart.msr_lines;
  if (changed & kMsrCts) p.uart.msr_delta |= 0x01;
  if (changed & kMsrDsr) p.uart.msr_delta |= 0x02;
  if ((changed & kMsrRi) && !(now & kMsrRi)) p.uart.msr_delta |= 0x04;  // trailing edge
  if (changed & kMsrDcd) p.uart.msr_delta |= 0x08;
  p.uart.msr_lines = now;
}

// The line hung up: the carrier falls; what it still had for the caller is
// lost, and the door is woken to see it.
void LineHungUp(PcModel& pc, ComPort& p) {
  if (!p.line.connected) return;
  p.line.connected = false;
  p.line.output.Clear();
  p.line.flush_wanted = false;
  UpdateModemStatus(p);
  Signal(pc.wake_fd);
}

// A SIGHUP that arrived: every open line loses its carrier, whatever it
// is (a board sends SIGHUP to say the caller is gone, on a socket as on a
// terminal).
void ServiceHangUp(PcModel& pc) {
  if (!HangUpRequested.load(std::memory_order_relaxed)) return;
  if (!HangUpRequested.exchange(false)) return;
  for (ComPort& p : pc.ports)
    if (p.line.opened) LineHungUp(pc, p);
}

// The FIFOs are switched on.
bool FifoOn(const Uart16550& u) { return (u.fcr & 0x01) != 0; }

// The interrupt identification value.
uint8_t InterruptId(const ComPort& p) {
  const Uart16550& u = p.uart;
  uint8_t fifo_bits = FifoOn(u) ? 0xC0 : 0x00;
  if ((u.ier & kIerReceive) && !p.line.input.Empty()) {
    if (!FifoOn(u)) return 0x04;
    int held = p.line.input.count < kFifoDepth ? p.line.input.count : kFifoDepth;
    // Below the trigger level the FIFO reports the character time-out.
    return fifo_bits | (held >= kTriggerLevels[u.fcr >> 6] ? 0x04 : 0x0C);
  }
  if ((u.ier & kIerTransmit) && u.thre_pending) return fifo_bits | 0x02;
  if ((u.ier & kIerModem) && (u.msr_delta & 0x0F)) return fifo_bits | 0x00;
  return fifo_bits | 0x01;
}

// The line status value.
uint8_t LineStatus(const ComPort& p) {
  uint8_t lsr = 0;
  if (!p.line.input.Empty()) lsr |= kLsrDataReady;
  bool room = p.line.kind == kLineNone || !p.line.opened || LineCanTakeByte(p.line) ||
              !p.line.connected;
  if (room) lsr |= kLsrThrEmpty;
  if (room && (p.line.output.Empty() || !p.line.connected)) lsr |= kLsrIdle;
  return lsr;
}

// Writes out a line's transmit buffer as far as it goes now; the hardware
// thread takes the rest when the line drains.
void FlushLine(PcModel& pc, ComPort& p) {
  HostLine& line = p.line;
  if (!line.opened) return;
  if (line.kind == kLineMemory) {
    if (!line.memory_drains || !line.connected) return;
    while (!line.output.Empty()) {
      int n = line.output.ContiguousCount();
      line.memory_out.append(reinterpret_cast<const char*>(line.output.Front()),
                             static_cast<size_t>(n));
      line.output.Drop(n);
      ++line.write_calls;
    }
    return;
  }
  if (line.output.Empty() || !line.connected) return;
  if (!LineWrite(line)) {
    LineHungUp(pc, p);
    return;
  }
  // Written out on this thread: the hardware thread has no rest to wait
  // for (it polls for room only while a rest is left, so a request left
  // standing would keep the next rest from being asked of it), and a door
  // waiting for the transmitter sees it empty now.
  if (line.output.Empty() && line.flush_wanted) {
    line.flush_wanted = false;
    Signal(pc.wake_fd);
  }
  if (!line.output.Empty() && !line.flush_wanted) {
    line.flush_wanted = true;
    Signal(pc.control_fd);
  }
}

// The UART's interrupt line: some enabled cause is pending and OUT2 lets it
// through to the controller.
bool InterruptAsserted(const ComPort& p) {
  return (p.uart.mcr & kMcrOut2) && !(InterruptId(p) & 0x01);
}

// Whether IRQ irq gets through the controllers now; fills the vector.
bool IrqDeliverable(const PcModel& pc, int irq, uint8_t* vector) {
  const Pic8259& master = pc.pic[0];
  // Nothing of equal or higher priority (lower number) may be in service.
  auto clear_up_to = [](const Pic8259& c, int level) {
    return (c.in_service & ((2u << level) - 1)) == 0;
  };
  if (irq < 8) {
    if ((master.mask >> irq) & 1) return false;
    if (!clear_up_to(master, irq)) return false;
    *vector = static_cast<uint8_t>(kMasterVectorBase + irq);
    return true;
  }
  const Pic8259& slave = pc.pic[1];
  int level = irq - 8;
  if ((slave.mask >> level) & 1) return false;
  if (!clear_up_to(slave, level)) return false;
  if ((master.mask >> 2) & 1) return false;
  if (!clear_up_to(master, 2)) return false;
  *vector = static_cast<uint8_t>(kSlaveVectorBase + level);
  return true;
}

// Marks IRQ irq in service at the controllers (the cascade too).
void EnterService(PcModel& pc, int irq) {
  if (irq < 8) {
    pc.pic[0].in_service |= static_cast<uint8_t>(1 << irq);
  } else {
    pc.pic[1].in_service |= static_cast<uint8_t>(1 << (irq - 8));
    pc.pic[0].in_service |= 0x04;
  }
}

// Raises the UART's interrupt for as long as it stays asserted and the
// handler makes progress; the handler runs with the CPU lock held. Returns
// the received bytes the handler took.
int RaiseInterrupts(PcModel& pc, int com) {
  int taken = 0;
  if (CpuDisableDepth > 0) return 0;  // this thread has interrupts off
  ComPort& p = pc.ports[com];
  for (int round = 0; round < kDeliveryRounds; ++round) {
    std::lock_guard<std::recursive_mutex> cpu(pc.cpu);
    InterruptVector handler = nullptr;
    int before_count;
    uint8_t before_id;
    {
      std::lock_guard<std::mutex> guard(pc.lock);
      uint8_t vector = 0;
      if (!InterruptAsserted(p) || !IrqDeliverable(pc, p.uart.irq, &vector)) break;
      handler = pc.vectors[vector];
      if (!handler) break;  // nobody hooked it: the request stays pending
      EnterService(pc, p.uart.irq);
      before_count = p.line.input.count;
      before_id = InterruptId(p);
    }
    handler();
    std::lock_guard<std::mutex> guard(pc.lock);
    int consumed = before_count - p.line.input.count;
    if (consumed > 0) taken += consumed;
    if (consumed <= 0 && InterruptId(p) == before_id) break;
  }
  return taken;
}

// Moves fed bytes of a memory line into its input queue.
void ArriveMemoryBytes(ComPort& p) {
  HostLine& line = p.line;
  size_t n = 0;
  while (n < line.memory_in.size() && line.input.Room() > 0)
    LineArrive(line, static_cast<uint8_t>(line.memory_in[n++]));
  line.memory_in.erase(0, n);
}

// Serves memory lines on the calling thread: fed bytes arrive and their
// interrupts run. Returns the bytes the handlers took.
int ServeMemoryLines(PcModel& pc) {
  int total = 0;
  for (int com = 0; com < 4; ++com) {
    bool memory;
    {
      std::lock_guard<std::mutex> guard(pc.lock);
      memory = pc.ports[com].line.kind == kLineMemory;
      if (memory) ArriveMemoryBytes(pc.ports[com]);
    }
    // Bytes beyond the input queue arrive as the handler makes room.
    while (memory) {
      int n = RaiseInterrupts(pc, com);
      total += n;
      std::lock_guard<std::mutex> guard(pc.lock);
      if (n == 0 || pc.ports[com].line.memory_in.empty()) break;
      ArriveMemoryBytes(pc.ports[com]);
    }
  }
  return total;
}

// Takes what a host line's input descriptor reported (model lock held):
// arriving bytes go into the input queue (arrived is set), telnet answers go
// out at once, a caller who left drops the carrier. Returns false when the
// line hung up.
bool ServeLineInput(PcModel& pc, ComPort& p, short ev, bool* arrived) {
  HostLine& line = p.line;
  if (!ev || !line.connected) return line.connected;
  if (line.input.Room() > 0 && (ev & (POLLIN | POLLHUP | POLLERR))) {
    int before = line.input.count;
    if (!LineRead(line)) {
      LineHungUp(pc, p);
      return false;
    }
    if (line.input.count != before) *arrived = true;
    // Telnet answers go out at once; a rest the line does not take now is
    // asked of the hardware thread, as for any flush (the door's thread
    // serves the input too).
    if (line.flush_wanted && !line.output.Empty()) {
      line.flush_wanted = false;
      FlushLine(pc, p);
      if (!line.connected) return false;
    }
  } else if (ev & (POLLRDHUP | POLLHUP | POLLERR)) {
    LineHungUp(pc, p);  // the caller left while the door is not reading
    return false;
  }
  return true;
}

// Writes the rest of a flush as far as the line takes it now (model lock
// held); once it is all out the request is withdrawn and the door, which
// may wait for the transmitter, is woken. Returns false when the line hung
// up.
bool WriteRest(PcModel& pc, ComPort& p) {
  if (!LineWrite(p.line)) {
    LineHungUp(pc, p);
    return false;
  }
  if (p.line.output.Empty()) {
    p.line.flush_wanted = false;
    Signal(pc.wake_fd);  // the transmitter shows empty again
  }
  return true;
}

// What the hardware thread polls in one turn: its control descriptor
// first, then each connected host line's input and output (one entry when
// they are one descriptor), with the port and side of each entry.
struct HardwareWatch {
  static constexpr int kMaxEntries = 1 + 4 * 2;
  pollfd fds[kMaxEntries];
  int owner[kMaxEntries];  // COM index of each entry (-1 for the control fd)
  bool is_input[kMaxEntries];
  int count = 0;
  int timeout = -1;        // terminals with modem lines are read every kModemPollMs
  uint64_t generation = 0; // the lines as they were when gathered
};

// Appends one entry to the watch.
void WatchEntry(HardwareWatch& w, int fd, short events, int owner, bool is_input) {
  w.fds[w.count] = pollfd{fd, events, 0};
  w.owner[w.count] = owner;
  w.is_input[w.count++] = is_input;
}

// The first phase of a turn (model lock held): what to poll. While the door
// watches the input itself (it sleeps in the idle wait), this thread polls
// the lines' output only: one thread wakes for a key, not two.
void GatherHardwareWatch(PcModel& pc, HardwareWatch& w) {
  w.generation = pc.generation;
  WatchEntry(w, pc.control_fd, POLLIN, -1, false);
  bool input = !pc.door_watching.load(std::memory_order_acquire);
  for (int com = 0; com < 4; ++com) {
    HostLine& line = pc.ports[com].line;
    if (!IsHostLine(line) || !line.connected) continue;
    if (line.modem_lines) w.timeout = kModemPollMs;
    // The input side is polled even when its queue is full and it asks for
    // no events: poll still reports the caller's hang-up there.
    short in = input ? LineInputEvents(line) : 0;
    short out = LineOutputEvents(line);
    if (line.in_fd == line.out_fd) {
      if (input || out) WatchEntry(w, line.in_fd, static_cast<short>(in | out), com, true);
      continue;
    }
    if (input) WatchEntry(w, line.in_fd, in, com, true);
    if (out) WatchEntry(w, line.out_fd, out, com, false);
  }
}

// The second phase (model lock held): each line's poll results served.
// Arriving bytes go into the input queue (arrived notes the port), a line
// that can take output gets the rest of its flush, and a line whose peer
// went away loses its carrier.
void ServePolledLines(PcModel& pc, const HardwareWatch& w, bool* arrived) {
  for (int i = 1; i < w.count; ++i) {
    ComPort& p = pc.ports[w.owner[i]];
    short ev = w.fds[i].revents;
    if (!ev || !p.line.connected) continue;
    if (w.is_input[i] && !ServeLineInput(pc, p, ev, &arrived[w.owner[i]])) continue;
    if (!w.is_input[i] && (ev & (POLLERR | POLLHUP))) {
      LineHungUp(pc, p);  // the reader of the output side went away
      continue;
    }
    if (ev & POLLOUT) WriteRest(pc, p);
  }
}

// The third phase (model lock held): terminals that report their modem
// lines are read, and the door woken when one changed.
void FollowModemLines(PcModel& pc) {
  for (ComPort& p : pc.ports) {
    if (!IsHostLine(p.line) || !p.line.modem_lines || !p.line.connected) continue;
    // A serial device reports room only once its driver's buffer is nearly
    // empty, which at the slowest speeds takes longer than a byte may wait
    // for the transmitter; written at every modem-line read as well, the
    // rest moves as fast as the line drains.
    if (p.line.flush_wanted && !p.line.output.Empty() && !WriteRest(pc, p)) continue;
    if (LineReadModemLines(p.line)) {
      UpdateModemStatus(p);
      Signal(pc.wake_fd);
    }
  }
}

// The last phase (without the model lock, which a handler takes): the
// receive interrupt of every host line is raised while it is asserted, and
// the door is woken when a handler took bytes or bytes arrived.
void RaiseHostInterrupts(PcModel& pc, const bool* arrived) {
  for (int com = 0; com < 4; ++com) {
    bool host;
    {
      std::lock_guard<std::mutex> guard(pc.lock);
      host = IsHostLine(pc.ports[com].line);
    }
    if (!host) continue;
    if (RaiseInterrupts(pc, com) > 0 || arrived[com]) Signal(pc.wake_fd);
  }
}

// The hardware thread: sleeps in poll() on every host line and serves them,
// turn after turn, in the phases above.
void HardwareThread() {
  OnHardwareThread = true;
  pthread_setname_np(pthread_self(), kHardwareThreadName);  // one prctl on itself
  PcModel& pc = Pc();
  for (;;) {
    HardwareWatch watch;
    {
      std::lock_guard<std::mutex> guard(pc.lock);
      GatherHardwareWatch(pc, watch);
    }
    int rc = poll(watch.fds, static_cast<nfds_t>(watch.count), watch.timeout);
    if (rc < 0 && errno != EINTR) continue;
    if (rc > 0 && (watch.fds[0].revents & POLLIN)) Drain(pc.control_fd);

    bool arrived[4] = {};
    {
      std::lock_guard<std::mutex> guard(pc.lock);
      if (watch.generation != pc.generation) continue;  // lines were closed meanwhile
      ServiceHangUp(pc);
      if (rc > 0) ServePolledLines(pc, watch, arrived);
      FollowModemLines(pc);
    }
    RaiseHostInterrupts(pc, arrived);
  }
}

// Starts the hardware thread once a host line is open. It is started when
// the door first writes its output out (or watches or leaves the lines
// before that): the first bytes reach the caller without waiting for it.
void StartHardwareThread(PcModel& pc) {
  if (pc.thread_started || !pc.thread_wanted) return;
  pc.thread_started = true;
  // Signals belong to the main line: the thread starts with all of them
  // blocked (it inherits the mask it is created under), so a SIGTERM or
  // SIGHUP always lands where it ends the door's sleep at once.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  std::thread(HardwareThread).detach();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Opens the line of a COM port at the first access to its UART. A
// listening line waits for its caller here, without the model's lock, so
// the other lines stay served meanwhile.
void OpenPendingLine(PcModel& pc, int com) {
  ComPort& p = pc.ports[com];
  if (!p.open_pending.exchange(false)) return;
  int listen_fd = -1;
  uint64_t generation;
  char setting[sizeof p.line.setting];
  {
    std::lock_guard<std::mutex> guard(pc.lock);
    if (p.line.kind == kLineNone || p.line.opened) return;
    if (p.line.kind == kLineListen) listen_fd = p.line.listen_fd;
    generation = pc.generation;
    std::memcpy(setting, p.line.setting, sizeof setting);
  }
  std::string error;
  HangUpsBeforeWait = HangUpCount.load();
  int caller_fd = listen_fd >= 0 ? LineWaitForCaller(listen_fd, setting, HungUpDuringWait, &error) : -1;
  std::lock_guard<std::mutex> guard(pc.lock);
  if (generation != pc.generation) {  // the line was replaced meanwhile
    if (caller_fd >= 0) close(caller_fd);
    return;
  }
  // A console that turns out to be this line's terminal is given up before
  // the line takes it: the caller's bytes are never the sysop's keys.
  if (auto watch = LineOpeningWatch.load()) {
    int line_fds[4];
    watch(line_fds, LineDescriptors(p.line, line_fds, 4));
  }
  if ((listen_fd >= 0 && caller_fd < 0) || !LineOpen(p.line, caller_fd, &error)) {
    std::fprintf(stderr, "COM%d: %s\n", com + 1, error.c_str());
    LineClose(p.line);
    UpdateModemStatus(p);
    return;
  }
  UpdateModemStatus(p);
  p.uart.msr_delta = 0;
  LineApplyModemControl(p.line, p.uart.mcr);
  LineApplyFormat(p.line, static_cast<uint16_t>(p.uart.dll | (p.uart.dlm << 8)), p.uart.lcr);
  if (IsHostLine(p.line)) {
    pc.thread_wanted = true;
    Signal(pc.control_fd);
  }
}

// Installs a configured line on a COM port, closing what was there.
void InstallLine(PcModel& pc, int com, HostLine& configured, bool is_explicit) {
  ComPort& p = pc.ports[com];
  std::lock_guard<std::mutex> guard(pc.lock);
  LineClose(p.line);
  ++pc.generation;
  p.line = configured;
  configured = HostLine();  // the descriptors now belong to the port
  LineSetUtf8(p.line, pc.charset == CallerCharset::kUtf8);
  p.explicit_setting = is_explicit;
  p.stdio_setting = p.line.kind == kLineStdio;
  p.open_pending.store(p.line.kind != kLineNone && !p.line.opened);
  UpdateModemStatus(p);
  if (pc.thread_started) Signal(pc.control_fd);  // a new thread looks at the lines anyway
}

// Lines from DOOR_COM1..DOOR_COM4, once; errors go to standard error.
void ConfigureOnFirstUse(PcModel& pc) {
  if (pc.configured.load(std::memory_order_acquire)) return;
  std::string error;
  if (!UartAttachLinesFromEnvironment(&error)) std::fprintf(stderr, "%s\n", error.c_str());
}

// What a PortIn/PortOut on a UART needs first: lines known, this one open.
void PrepareUart(PcModel& pc, int com) {
  if (!pc.configured.load(std::memory_order_acquire)) ConfigureOnFirstUse(pc);
  if (pc.ports[com].open_pending.load(std::memory_order_acquire)) OpenPendingLine(pc, com);
}

// After the main line changed what gates an interrupt: a request that can
// now get through is delivered (the hardware thread does it for host
// lines; memory lines wait for the next delivery by hand).
void PokeIfDeliverable(PcModel& pc) {
  if (OnHardwareThread) return;
  for (const ComPort& p : pc.ports) {
    uint8_t vector;
    if (IsHostLine(p.line) && InterruptAsserted(p) && IrqDeliverable(pc, p.uart.irq, &vector)) {
      Signal(pc.control_fd);
      return;
    }
  }
}

// A read of a UART register.
uint8_t UartRead(PcModel& pc, ComPort& p, int reg) {
  Uart16550& u = p.uart;
  switch (reg) {
    case kRegData:
      if (u.lcr & kLcrDlab) return u.dll;
      return p.line.input.Empty() ? 0 : p.line.input.Pop();
    case kRegIntEnable:
      return (u.lcr & kLcrDlab) ? u.dlm : u.ier;
    case kRegIntId: {
      uint8_t id = InterruptId(p);
      if ((id & 0x0F) == 0x02) u.thre_pending = false;
      return id;
    }
    case kRegLineControl:
      return u.lcr;
    case kRegModemControl:
      return u.mcr;
    case kRegLineStatus:
      ServiceHangUp(pc);
      return LineStatus(p);
    case kRegModemStatus: {
      ServiceHangUp(pc);
      UpdateModemStatus(p);
      uint8_t msr = static_cast<uint8_t>(u.msr_lines | u.msr_delta);
      u.msr_delta = 0;
      return msr;
    }
    default:
      return u.scr;
  }
}

// A write of a UART register.
void UartWrite(PcModel& pc, ComPort& p, int reg, uint8_t value) {
  Uart16550& u = p.uart;
  switch (reg) {
    case kRegData:
      if (u.lcr & kLcrDlab) {
        u.dll = value;
        u.divisor_written = true;
        return;
      }
      u.thre_pending = false;
      if (!p.line.opened || !p.line.connected) return;  // sent into the void
      if (!LineCanTakeByte(p.line)) return;             // overrun: the byte is lost
      LineEncode(p.line, value);
      if (!LineCanTakeByte(p.line)) FlushLine(pc, p);    // full: out it goes
      if (LineCanTakeByte(p.line) && (u.ier & kIerTransmit)) u.thre_pending = true;
      return;
    case kRegIntEnable:
      if (u.lcr & kLcrDlab) {
        u.dlm = value;
        u.divisor_written = true;
        return;
      }
      if ((value & kIerTransmit) && !(u.ier & kIerTransmit) && (LineStatus(p) & kLsrThrEmpty))
        u.thre_pending = true;
      u.ier = value & 0x0F;
      PokeIfDeliverable(pc);
      return;
    case kRegIntId:
      if (!(value & 0x01)) {
        u.fcr = 0;
        return;
      }
      if (value & 0x02) {  // clear the receive FIFO
        for (int i = 0; i < kFifoDepth && !p.line.input.Empty(); ++i) p.line.input.Pop();
      }
      u.fcr = value & 0xC1;
      return;
    case kRegLineControl: {
      bool closing_latch = (u.lcr & kLcrDlab) && !(value & kLcrDlab);
      bool format_changed = (u.lcr & 0x7F) != (value & 0x7F);
      u.lcr = value;
      if ((closing_latch && u.divisor_written) || format_changed) {
        u.divisor_written = false;
        LineApplyFormat(p.line, static_cast<uint16_t>(u.dll | (u.dlm << 8)), u.lcr);
      }
      return;
    }
    case kRegModemControl: {
      bool lines_changed = ((u.mcr ^ value) & (kMcrDtr | kMcrRts)) != 0;
      bool gate_changed = ((u.mcr ^ value) & kMcrOut2) != 0;
      u.mcr = value & 0x1F;
      if (lines_changed) LineApplyModemControl(p.line, u.mcr);
      if (gate_changed) PokeIfDeliverable(pc);
      return;
    }
    case kRegScratch:
      u.scr = value;
      return;
    default:
      return;  // line and modem status are read-only here
  }
}

// A write to an interrupt controller's command port (end of interrupt,
// register select) or mask register.
void PicWrite(PcModel& pc, int controller, bool data_port, uint8_t value) {
  Pic8259& c = pc.pic[controller];
  if (data_port) {
    c.mask = value;
    PokeIfDeliverable(pc);
    return;
  }
  if (value & 0x10) {  // initialisation: nothing in service
    c.in_service = 0;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3: which register the command port reads
    if (value & 0x02) c.read_in_service = (value & 0x01) != 0;
    return;
  }
  if ((value & 0xE0) == 0x20) {  // non-specific end of interrupt
    for (int level = 0; level < 8; ++level) {
      if (c.in_service & (1 << level)) {
        c.in_service &= static_cast<uint8_t>(~(1 << level));
        break;
      }
    }
  } else if ((value & 0xE0) == 0x60) {  // specific end of interrupt
    c.in_service &= static_cast<uint8_t>(~(1 << (value & 7)));
  }
  PokeIfDeliverable(pc);
}

// Requests pending at a controller now (its IRR).
uint8_t PicRequests(const PcModel& pc, int controller) {
  uint8_t irr = 0;
  for (const ComPort& p : pc.ports) {
    if (!InterruptAsserted(p)) continue;
    int irq = p.uart.irq;
    if (controller == 0 && irq < 8) irr |= static_cast<uint8_t>(1 << irq);
    if (controller == 0 && irq >= 8) irr |= 0x04;
    if (controller == 1 && irq >= 8) irr |= static_cast<uint8_t>(1 << (irq - 8));
  }
  return irr;
}

// Finds the ComPort for com 1-4, or nullptr.
ComPort* PortOfCom(PcModel& pc, int com) {
  return (com >= 1 && com <= 4) ? &pc.ports[com - 1] : nullptr;
}

}  // namespace

// Reads an I/O port: a UART register, an interrupt controller, or the open
// bus (0xFF).
uint8_t PortIn(uint16_t port) {
  PcModel& pc = Pc();
  int com = ComOfPort(port);
  if (com >= 0) {
    PrepareUart(pc, com);
    std::lock_guard<std::mutex> guard(pc.lock);
    return UartRead(pc, pc.ports[com], port - kComBase[com]);
  }
  std::lock_guard<std::mutex> guard(pc.lock);
  if (port == 0x21) return pc.pic[0].mask;
  if (port == 0xA1) return pc.pic[1].mask;
  if (port == 0x20 || port == 0xA0) {
    int c = port == 0x20 ? 0 : 1;
    return pc.pic[c].read_in_service ? pc.pic[c].in_service : PicRequests(pc, c);
  }
  return 0xFF;
}

// Writes an I/O port.
void PortOut(uint16_t port, uint8_t value) {
  PcModel& pc = Pc();
  int com = ComOfPort(port);
  if (com >= 0) {
    PrepareUart(pc, com);
    std::lock_guard<std::mutex> guard(pc.lock);
    UartWrite(pc, pc.ports[com], port - kComBase[com], value);
    return;
  }
  std::lock_guard<std::mutex> guard(pc.lock);
  if (port == 0x20 || port == 0x21) PicWrite(pc, 0, port == 0x21, value);
  if (port == 0xA0 || port == 0xA1) PicWrite(pc, 1, port == 0xA1, value);
}

// A polling driver's text output, every byte's register accesses under one
// hold of the model lock.
int UartTransmitBurst(uint16_t base, const uint8_t* bytes, int count, uint8_t raise,
                      bool cts_wanted) {
  PcModel& pc = Pc();
  int com = ComOfPort(base);
  if (com < 0 || base != kComBase[com] || count <= 0) return 0;
  // A line still to be attached or opened (a listening line waits for its
  // caller) is left to the first byte's own register accesses, which the
  // driver makes with interrupts on.
  if (!pc.configured.load(std::memory_order_acquire) ||
      pc.ports[com].open_pending.load(std::memory_order_acquire))
    return 0;
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort& p = pc.ports[com];
  UartWrite(pc, p, kRegModemControl, static_cast<uint8_t>(UartRead(pc, p, kRegModemControl) | raise));
  int sent = 0;
  while (sent < count) {
    if (cts_wanted && !(UartRead(pc, p, kRegModemStatus) & kMsrCts)) break;
    if (!(UartRead(pc, p, kRegLineStatus) & kLsrThrEmpty)) break;
    // While the lock is held nothing else changes the UART or its line, so
    // the status reads before the next bytes would read as these did, for
    // as many bytes as the transmit buffer takes without filling up: those
    // go in one step, leaving the state their writes one by one would.
    bool to_line = !(p.uart.lcr & kLcrDlab) && p.line.opened && p.line.connected;
    int bulk = to_line ? LineBulkRoom(p.line) : 0;
    if (bulk > count - sent) bulk = count - sent;
    if (bulk > 1) {
      LineEncodeBytes(p.line, bytes + sent, bulk);
      p.uart.thre_pending = (p.uart.ier & kIerTransmit) != 0;
      sent += bulk;
      continue;
    }
    UartWrite(pc, p, kRegData, bytes[sent++]);
  }
  return sent;
}

// Interrupts off: no handler runs until the matching enable.
void CpuDisableInterrupts() {
  Pc().cpu.lock();
  ++CpuDisableDepth;
}

// Interrupts on again (a stray enable without a disable does nothing).
void CpuEnableInterrupts() {
  if (CpuDisableDepth == 0) return;
  --CpuDisableDepth;
  Pc().cpu.unlock();
}

// Reads a vector.
InterruptVector VectorGet(uint8_t number) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  return pc.vectors[number];
}

// Sets a vector.
void VectorSet(uint8_t number, InterruptVector handler) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  pc.vectors[number] = handler;
}

// Rewires a UART to another interrupt line.
void UartWireIrq(int com, int irq) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  if (p && irq >= 0 && irq <= 15) p->uart.irq = irq;
}

// DOOR_CHARSET, read with the lines; false (with the reason kept) when it
// names no character set.
static bool ReadCharsetSetting(PcModel& pc) {
  const char* charset = std::getenv("DOOR_CHARSET");
  if (CallerCharsetFromText(charset, &pc.charset)) return true;
  pc.environment_error = std::string("DOOR_CHARSET=") + charset +
                         ": unknown character set (cp437, utf-8 or auto)";
  return false;
}

// Lines from DOOR_COM1..DOOR_COM4 (stdio where unset).
bool UartAttachLinesFromEnvironment(std::string* error) {
  PcModel& pc = Pc();
  if (pc.environment_done) {
    if (!pc.environment_ok && error) *error = pc.environment_error;
    return pc.environment_ok;
  }
  pc.environment_done = true;
  pc.configured.store(true, std::memory_order_release);
  bool ok = ReadCharsetSetting(pc);
  for (int com = 1; com <= 4; ++com) {
    char name[16];
    std::snprintf(name, sizeof name, "DOOR_COM%d", com);
    const char* value = std::getenv(name);
    bool is_explicit = value && *value;
    std::string reason;
    HostLine* line = new HostLine();  // large; only at start-up
    if (!LineConfigure(*line, is_explicit ? value : "stdio", &reason)) {
      if (ok) pc.environment_error = std::string(name) + "=" + value + ": " + reason;
      ok = false;
      LineClose(*line);
    }
    InstallLine(pc, com - 1, *line, is_explicit);
    delete line;
  }
  pc.environment_ok = ok;
  if (!ok && error) *error = pc.environment_error;
  return ok;
}

// The visit's line only.
bool UartAttachVisitLine(int com, const char* setting, bool is_explicit, std::string* error) {
  PcModel& pc = Pc();
  if (pc.environment_done) {
    if (!pc.environment_ok && error) *error = pc.environment_error;
    return pc.environment_ok;
  }
  pc.environment_done = true;
  pc.configured.store(true, std::memory_order_release);
  pc.environment_ok = ReadCharsetSetting(pc);
  if (com < 1 || com > 4 || !pc.environment_ok) {
    if (!pc.environment_ok && error) *error = pc.environment_error;
    return pc.environment_ok;
  }
  HostLine* line = new HostLine();  // large; only at start-up
  std::string reason;
  if (!LineConfigure(*line, setting ? setting : "", &reason)) {
    char name[16] = "";
    if (is_explicit) std::snprintf(name, sizeof name, "DOOR_COM%d=", com);
    pc.environment_error = std::string(name) + (setting ? setting : "") + ": " + reason;
    pc.environment_ok = false;
    LineClose(*line);
  }
  // A descriptor the drop file names is the caller's as surely as one a
  // DOOR_COMn names: the sysop console keeps off it from the start.
  InstallLine(pc, com - 1, *line, is_explicit || line->kind != kLineStdio);
  delete line;
  if (!pc.environment_ok && error) *error = pc.environment_error;
  return pc.environment_ok;
}

// A descriptor's kind, from the line backends' look at it.
bool UartJudgeLineSetting(const char* setting, std::string* why) {
  return LineJudgeSetting(setting ? setting : "", why);
}

UartDescriptorKind UartInspectDescriptor(int fd) {
  switch (LineInspectDescriptor(fd)) {
    case kLineDescriptorClosed: return kUartDescriptorClosed;
    case kLineDescriptorSocket: return kUartDescriptorSocket;
    case kLineDescriptorTerminal: return kUartDescriptorTerminal;
    case kLineDescriptorOther: break;
  }
  return kUartDescriptorOther;
}

// One line by its setting text.
bool UartAttachLine(int com, const char* spec, std::string* error) {
  PcModel& pc = Pc();
  pc.configured.store(true, std::memory_order_release);
  if (com < 1 || com > 4) {
    if (error) *error = "no such COM port";
    return false;
  }
  HostLine* line = new HostLine();
  std::string reason;
  bool ok = LineConfigure(*line, spec ? spec : "", &reason);
  if (!ok) {
    if (error) *error = reason;
    LineClose(*line);
  }
  InstallLine(pc, com - 1, *line, true);
  delete line;
  return ok;
}

// Standard input/output carries a caller's line.
bool UartStdioIsCallerLine(int com) {
  PcModel& pc = Pc();
  if (!pc.configured.load(std::memory_order_acquire)) ConfigureOnFirstUse(pc);
  std::lock_guard<std::mutex> guard(pc.lock);
  if (com >= 1 && com <= 4) return pc.ports[com - 1].stdio_setting;
  for (const ComPort& p : pc.ports)
    if (p.stdio_setting && (p.explicit_setting || p.line.opened)) return true;
  return false;
}

// Descriptors of the open lines and of the lines set to a descriptor or a
// device.
int UartCallerDescriptors(int* fds, int max) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  int count = 0;
  for (const ComPort& p : pc.ports) {
    bool counts = p.line.opened || (p.explicit_setting && p.line.kind != kLineStdio);
    if (counts && count < max) count += LineDescriptors(p.line, fds + count, max - count);
  }
  return count;
}

// Writes out pending transmit bytes; memory lines get their fed bytes.
void UartFlushTransmit() {
  PcModel& pc = Pc();
  {
    std::lock_guard<std::mutex> guard(pc.lock);
    ServiceHangUp(pc);
    for (ComPort& p : pc.ports) FlushLine(pc, p);
  }
  ServeMemoryLines(pc);
  StartHardwareThread(pc);
}

// Poll entries for the input of every connected host line, for the idle
// wait, which then watches them in place of the hardware thread: a key
// reaches the door without a wake-up passed on from another thread. (Should
// the hardware thread still be asleep on them from before, whichever thread
// wakes first takes the bytes; the other finds none.)
int UartWatchInput(pollfd* fds, int room, UartInputWatch* watch) {
  watch->count = 0;
  // A door waiting with interrupts off leaves the lines to the hardware
  // thread, which raises the interrupt once they come back on.
  if (CpuDisableDepth > 0 || room <= 0) return 0;
  PcModel& pc = Pc();
  StartHardwareThread(pc);
  if (!pc.thread_started) return 0;
  std::lock_guard<std::mutex> guard(pc.lock);
  watch->generation = pc.generation;
  for (int com = 0; com < 4 && watch->count < room; ++com) {
    const HostLine& line = pc.ports[com].line;
    if (!IsHostLine(line) || !line.connected) continue;
    fds[watch->count] = pollfd{line.in_fd, LineInputEvents(line), 0};
    watch->com[watch->count++] = com;
  }
  if (watch->count) pc.door_watching.store(true, std::memory_order_release);
  return watch->count;
}

// Serves what the idle wait's poll saw on the entries UartWatchInput made:
// bytes go into the UART and its interrupt runs on this thread.
void UartServeInput(const pollfd* fds, const UartInputWatch& watch) {
  PcModel& pc = Pc();
  bool arrived[4] = {};
  if (!watch.count) return;
  // The door goes back to work; it is back in the idle wait within moments
  // and watches again then (UartLeaveInputToHardware covers a longer
  // absence), so the hardware thread is not woken for it.
  pc.door_watching.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> guard(pc.lock);
    if (watch.generation != pc.generation) return;  // lines closed meanwhile
    for (int i = 0; i < watch.count; ++i) {
      if (!fds[i].revents) continue;
      ComPort& p = pc.ports[watch.com[i]];
      if (!IsHostLine(p.line) || p.line.in_fd != fds[i].fd) continue;
      ServeLineInput(pc, p, fds[i].revents, &arrived[watch.com[i]]);
    }
  }
  for (int com = 0; com < 4; ++com)
    if (arrived[com]) RaiseInterrupts(pc, com);
}

// The door is about to block outside the idle wait (a program it runs):
// the hardware thread is woken to watch the caller lines' input meanwhile.
void UartLeaveInputToHardware() {
  // What the door has for the caller goes out first (the program may run
  // for long), which also has the hardware thread started.
  UartFlushTransmit();
  PcModel& pc = Pc();
  pc.door_watching.store(false, std::memory_order_release);
  if (pc.thread_started) Signal(pc.control_fd);
}

// The descriptor the idle wait polls.
int UartWakeFd() { return Pc().wake_fd; }

// Clears it after a poll saw it readable.
void UartWakeClear() { Drain(Pc().wake_fd); }

// SIGHUP: every open line loses its carrier. Runs in a signal handler:
// only atomics and write().
void UartHangUpTerminals() {
  HangUpRequested.store(true);
  HangUpCount.fetch_add(1);
  Signal(SignalControlFd.load());
  Signal(SignalWakeFd.load());
}

// The function told of each line that opens.
void UartSetLineOpeningWatch(void (*watch)(const int* fds, int count)) { LineOpeningWatch.store(watch); }

// Tests: a wake-up of the hardware thread with no news.
void UartWakeHardwareThread() { Signal(Pc().control_fd); }

// The end of the program: every line's last bytes written (waiting a
// little for a slow one), terminals given back their mode.
void UartFinish() {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  for (ComPort& p : pc.ports) {
    HostLine& line = p.line;
    if (!IsHostLine(line)) continue;
    for (int waited = 0; line.connected && !line.output.Empty() && waited < kFinishWaitMs;) {
      if (!LineWrite(line)) break;
      if (line.output.Empty()) break;
      pollfd out{line.out_fd, POLLOUT, 0};
      poll(&out, 1, 20);
      waited += 20;
    }
    LineClose(line);
    p.open_pending.store(false);
  }
  ++pc.generation;
  Signal(pc.control_fd);
}

// An in-memory line: connected, CTS up, drains.
void UartAttachMemoryLine(int com) {
  PcModel& pc = Pc();
  pc.configured.store(true, std::memory_order_release);
  HostLine* line = new HostLine();
  line->kind = kLineMemory;
  std::snprintf(line->setting, sizeof line->setting, "memory");
  line->opened = true;
  line->connected = true;
  if (com >= 1 && com <= 4) InstallLine(pc, com - 1, *line, true);
  delete line;
}

// Bytes from the caller, arriving at the next delivery.
void MemoryLineFeed(int com, const void* bytes, int count) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  if (!p || p->line.kind != kLineMemory || count <= 0) return;
  p->line.memory_in.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
  Signal(pc.wake_fd);
}

// Everything sent to the caller so far.
std::string MemoryLineTake(int com) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  if (!p || p->line.kind != kLineMemory) return std::string();
  FlushLine(pc, *p);
  std::string taken;
  taken.swap(p->line.memory_out);
  return taken;
}

// The caller hangs up.
void MemoryLineHangUp(int com) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  if (p && p->line.kind == kLineMemory) LineHungUp(pc, *p);
}

// The caller's CTS.
void MemoryLineSetCts(int com, bool up) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  if (!p || p->line.kind != kLineMemory) return;
  p->line.cts = up;
  UpdateModemStatus(*p);
  Signal(pc.wake_fd);
}

// Whether the caller takes what is sent.
void MemoryLineSetDrains(int com, bool drains) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  if (!p || p->line.kind != kLineMemory) return;
  p->line.memory_drains = drains;
  if (drains) Signal(pc.wake_fd);
}

// The setting lines are attached with.
CallerCharset UartCharsetSetting() {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  return pc.charset;
}

// Tests: the setting, as DOOR_CHARSET would give it.
void UartSetCharsetSetting(CallerCharset charset) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  pc.charset = charset;
}

// One line's translation, changed under the model's lock so that no byte
// is half translated.
void UartSetLineUtf8(int com, bool utf8) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  if (p) LineSetUtf8(p->line, utf8);
}

// The line translates.
bool UartLineUtf8(int com) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  return p && p->line.utf8;
}

// Fed bytes arrive and their interrupts run, on this thread.
int UartDeliverPending() { return ServeMemoryLines(Pc()); }

// write() calls a line has made.
uint64_t UartLineWriteCalls(int com) {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  ComPort* p = PortOfCom(pc, com);
  return p ? p->line.write_calls : 0;
}

// Power-on: no lines, vectors empty, standard wiring, controllers masked.
void UartReset() {
  PcModel& pc = Pc();
  std::lock_guard<std::mutex> guard(pc.lock);
  for (int i = 0; i < 4; ++i) {
    ComPort& p = pc.ports[i];
    LineClose(p.line);
    p.line.input.Clear();
    p.line.output.Clear();
    p.line.memory_in.clear();
    p.line.memory_out.clear();
    p.line.write_calls = 0;
    LineSetUtf8(p.line, false);
    p.uart = Uart16550();
    p.uart.irq = kStandardIrq[i];
    p.explicit_setting = false;
    p.stdio_setting = false;
    p.open_pending.store(false);
  }
  PicPowerOn(pc);
  for (InterruptVector& v : pc.vectors) v = nullptr;
  HangUpRequested.store(false);
  pc.configured.store(true, std::memory_order_release);
  pc.environment_done = false;
  pc.environment_ok = true;
  pc.charset = CallerCharset::kCp437;
  ++pc.generation;
  Drain(pc.wake_fd);
  Signal(pc.control_fd);
}

void UartSetCallerWaitHook(UartCallerWaitHook hook) { CallerWaitHook.store(hook); }
