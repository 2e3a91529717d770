// The drop-file readers: every format on the sample files of today's and
// yesterday's boards, the per-field rules that decide a visit (port, speed,
// graphics, error correction, time), and every failure message.
#include "door/dropfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/door_fixture.h"
#include "door/session.h"
#include "tests/source_file.h"

namespace {

// What a reader must leave in the caller record.
struct CallerFields {
  std::string user_name, alias, location, phone;
  int security, time_limit, baud, port;
  bool ansi;
  int node;
  bool error_correcting;
};

// One sample folder and what its drop file gives.
struct SampleCase {
  const char* folder;
  const char* type;
  CallerFields want;
};

void ExpectFields(const CallerFields& w, const std::string& what) {
  const DoorSessionRecord& s = DoorSession;
  SCOPED_TRACE(what);
  EXPECT_EQ(std::string(s.UserName.view()), w.user_name);
  EXPECT_EQ(std::string(s.Alias.view()), w.alias);
  EXPECT_EQ(std::string(s.Location.view()), w.location);
  EXPECT_EQ(std::string(s.Phone.view()), w.phone);
  EXPECT_EQ(s.SecurityLevel, w.security);
  EXPECT_EQ(s.TimeLimit, w.time_limit);
  EXPECT_EQ(s.BaudRate, w.baud);
  EXPECT_EQ(s.ComPort, w.port);
  EXPECT_EQ(s.AnsiOn, w.ansi);
  EXPECT_EQ(s.NodeNumber, w.node);
  EXPECT_EQ(s.ErrorCorrecting, w.error_correcting);
}

// Reads the type's drop file from the folder into a new caller record.
DropFileResult ReadType(const char* type, const std::string& folder) {
  DoorSessionReset();
  DropFileRequest request;
  request.type = BbsTypeOfKeyword(Text(type));
  request.location = Text(folder);
  return ReadDropFile(request, DoorSession);
}

// Runs each case's reader on its folder under root.
void RunSamples(const std::string& root, const SampleCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const SampleCase& c = cases[i];
    DropFileResult result = ReadType(c.type, root + "/" + c.folder + "/");
    EXPECT_TRUE(result.ok) << c.folder << ": " << result.message.c_str();
    ExpectFields(c.want, c.folder);
  }
}

// Lines joined, each followed by the line end.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const std::string& l : lines) out += l + end;
  return out;
}

// A full DOOR.SYS of 52 lines for variants (lines numbered from 1).
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> l(52, "0");
  l[0] = "COM2:";
  l[1] = "19200";
  l[3] = "4";
  l[9] = "Ann Lee";
  l[10] = "Perth";
  l[11] = "555-0000";
  l[14] = "30";
  l[18] = "20";
  l[19] = "GR";
  l[35] = "Annie";
  l[37] = "Y";
  return l;
}

using DropFiles = DoorTest;

// Our own samples in data/samples, written as the boards write them.
TEST_F(DropFiles, OwnSamplesGiveTheCallersFields) {
  const std::string source = SourceDir();
  static const SampleCase cases[] = {
      {"gap-telnet", "GAP",
       {"Jos\x82 Mu\xA4oz", "Pepe", "Sevilla, Spain", "555-0100", 40, 50, 38400, 1, true, 2, true}},
      {"gap-dos", "GAP",
       {"MARY SMITH", "", "Duluth, MN", "218 555-0142", 25, 90, 2400, 3, false, 1, false}},
      {"rbbs", "RBBS",
       {"PETER GRANT", "PETER GRANT", "ASHEVILLE, NC", "", 25, 45, 9600, 2, true, 1, false}},
      {"wc", "WC",
       {"Rosa Lucky", "Rosa Lucky", "Tacoma, WA", "253-555-0177", 35, 55, 38400, 1, true, 3, false}},
      {"sf", "SF", {"DOUBLE SIX", "DOUBLE SIX", "", "", 45, 33, 14400, 2, true, 3, true}},
      {"wwiv", "WWIV", {"Nora Vance", "SNAKEEYES", "", "", 55, 45, 57600, 2, true, 1, false}},
      {"tribbs", "TRIBBS", {"Lena Ortiz", "Boxcars", "", "", 65, 44, 28800, 2, true, 3, true}},
      {"pcb", "PCB",
       {"VICTOR HUGO LAMBERT", "VICTOR HUGO LAMBERT", "N\x82MES, FRANCE", "555-0133", 30, 42, 28800, 1,
        true, 4, true}},
  };
  RunSamples(source + "/data/samples", cases, std::size(cases));
}

// The collection of files in the shapes real boards write (kept beside the
// repository when it is there). Where the boards' meaning and the door's
// reading rules part (a DORINFO1.DEF graphics code of 2, blanks after a
// DOOR.SYS name, the PCBOARD phone field), the door's rules decide.
TEST_F(DropFiles, BoardsSampleCollection) {
  const std::string source = SourceDir();
  const char* given = std::getenv("CASINO_DROPFILE_SAMPLES");
  std::string root = given ? given : source + "/../shared/dropfile-samples";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no sample collection at " << root;
  static const SampleCase cases[] = {
      {"doorsys-synchronet-telnet", "GAP",
       {"Dice Daddy", "DiceDad", "Reno, NV", "775-555-0142", 50, 45, 38400, 1, true, 3, true}},
      {"doorsys-dos-ctrlz", "GAP",
       {"JOHN PARKER   ", "", "Lewisville, Tx.", "214 555-7814", 110, 126, 2400, 2, false, 1, false}},
      {"dorinfo-rbbs", "RBBS",
       {"BILL BRADSHAW", "BILL BRADSHAW", "MIDDLETOWN, NY", "", 10, 60, 2400, 2, false, 1, false}},
      {"callinfo-wildcat", "WC",
       {"Tommy Two-Dice", "Tommy Two-Dice", "Bakersfield, CA", "805-555-0134", 50, 47, 9600, 2, true, 1,
        true}},
      {"sfdoors", "SF", {"LOADED DIE", "LOADED DIE", "", "", 20, 38, 2400, 1, true, 1, false}},
      {"chain-wwiv", "WWIV", {"Harold Pinch", "HIGHROLLER", "", "", 30, 60, 38400, 1, true, 1, false}},
      {"tribbs", "TRIBBS", {"Craps Master", "CrapsKing", "", "", 60, 52, 14400, 1, true, 2, true}},
      {"pcboard", "PCB",
       {"LUCKY PIERRE", "LUCKY PIERRE", "NEW ORLEANS, LA", "504-555-0190", 20, 47, 14400, 2, true, 1, true}},
  };
  RunSamples(root, cases, std::size(cases));
}

// Rules of single DOOR.SYS lines, each on an otherwise full file.
TEST_F(DropFiles, DoorSysFieldRules) {
  struct Case {
    const char* what;
    int line;  // from 1
    const char* value;
    int baud, port;
    bool ansi, error_correcting;
  } cases[] = {
      {"COM0: is local whatever line 2 says", 1, "COM0:", 0, 0, true, true},
      {"a COM line of three characters is port 0", 1, "COM", 0, 0, true, true},
      {"a blank for the digit is port 0", 1, "COM :", 0, 0, true, true},
      {"COM4 without a colon", 1, "COM4", 19200, 4, true, true},
      {"COM7: is port 7 (a board's descriptor)", 1, "COM7:", 19200, 7, true, true},
      {"COM10: is port 10, not 1", 1, "COM10:", 19200, 10, true, true},
      {"COM99999: is held at 32767", 1, "COM99999:", 19200, 32767, true, true},
      {"NG is no ANSI", 20, "NG", 19200, 2, false, true},
      {"gr in small letters is no ANSI", 20, "gr", 19200, 2, false, true},
      {"GR with a blank is no ANSI", 20, "GR ", 19200, 2, false, true},
      {"error correction only for Y exactly", 38, "y", 19200, 2, true, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = DoorSysLines();
    lines[c.line - 1] = c.value;
    if (c.port == 0) lines[1] = "NOT A NUMBER";  // skipped for a local caller
    folder_.Write("DOOR.SYS", Lines(lines));
    DropFileResult result = ReadType("GAP", folder_.Dir());
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(result.ok) << result.message.c_str();
    EXPECT_EQ(DoorSession.BaudRate, c.baud);
    EXPECT_EQ(DoorSession.ComPort, c.port);
    EXPECT_EQ(DoorSession.AnsiOn, c.ansi);
    EXPECT_EQ(DoorSession.ErrorCorrecting, c.error_correcting);
  }
}

// A file that ends after the lines a visit needs leaves the fields of the
// missing ones as they were: no error. Line ends of every kind count
// alike; Ctrl-Z ends the file.
TEST_F(DropFiles, ShortFilesAndLineEnds) {
  std::vector<std::string> lines = DoorSysLines();
  lines.resize(20);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"20 lines, CR LF", Lines(lines)},
      {"20 lines, line feeds only", Lines(lines, "\n")},
      {"20 lines, CR only", Lines(lines, "\r")},
      {"20 lines and a Ctrl-Z before the alias", Lines(lines) + "\x1A" + Lines(DoorSysLines())},
  };
  for (const Case& c : cases) {
    folder_.Write("DOOR.SYS", c.bytes);
    DropFileResult result = ReadType("GAP", folder_.Dir());
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(result.ok) << result.message.c_str();
    EXPECT_EQ(std::string(DoorSession.UserName.view()), "Ann Lee");
    EXPECT_EQ(DoorSession.TimeLimit, 20);
    EXPECT_TRUE(DoorSession.AnsiOn);
    EXPECT_TRUE(DoorSession.Alias.empty());
    EXPECT_FALSE(DoorSession.ErrorCorrecting);
  }
}

// A file that ends before the last line a visit needs (the name, port,
// speed, minutes and graphics) is cut short: the reading message, where it
// would otherwise serve no time or a local visit. At exactly the lines
// needed it reads, the fields of the lines after them keeping their first
// values.
TEST_F(DropFiles, ShortFilesFailBeforeTheLinesAVisitNeeds) {
  struct Case {
    const char* type;
    const char* file;
    int needed;
    const char* message;  // before the folder
    const char* tail;     // after it
  } cases[] = {
      {"GAP", "DOOR.SYS", 20, "ERROR: Could not read from file: ", "DOOR.SYS"},
      {"RBBS", "DORINFO1.DEF", 12, "ERROR reading from file: ", "DORINFO1.DEF"},
      {"WC", "CALLINFO.BBS", 29, "ERROR reading from file: ", "CALLINFO.BBS!"},
      {"SF", "SFDOORS.DAT", 10, "ERROR reading from file: ", "SFDOORS.DAT!"},
      {"WWIV", "CHAIN.TXT", 21, "ERROR reading from file: ", "CHAIN.TXT!"},
      {"TRIBBS", "TRIBBS.SYS", 13, "ERROR reading from file: ", "TRIBBS.SYS!"},
      {"DOOR32", "DOOR32.SYS", 11, "ERROR reading from file: ", "DOOR32.SYS!"},
  };
  for (const Case& c : cases) {
    for (int lines : {c.needed - 1, c.needed, 11, 1}) {
      for (const char* end : {"\r\n", "\n", ""}) {
        SCOPED_TRACE(std::string(c.file) + ", " + std::to_string(lines) + " lines" + (*end ? "" : ", no last line end"));
        TempFolder folder;
        std::string bytes = Lines(std::vector<std::string>(lines, "1"), *end ? end : "\n");
        if (!*end) bytes.pop_back();
        folder.Write(c.file, bytes);
        DropFileResult result = ReadType(c.type, folder.Dir());
        EXPECT_EQ(result.ok, lines >= c.needed) << result.message.c_str();
        EXPECT_EQ(result.lines_needed, c.needed);
        if (lines == c.needed) {
          // The lines after those needed are missing: their fields keep
          // their first values, never a node 0.
          EXPECT_EQ(DoorSession.NodeNumber, 1);
          EXPECT_FALSE(DoorSession.ErrorCorrecting);
        }
        if (lines < c.needed) {
          EXPECT_EQ(result.lines, lines);
          EXPECT_EQ(std::string(result.message.view()), "\xFE " + std::string(c.message) + folder.Dir() + c.tail);
        }
      }
    }
  }
  // A Ctrl-Z ends the file: the lines after it do not count.
  std::vector<std::string> door_sys = DoorSysLines();
  door_sys.resize(19);
  folder_.Write("DOOR.SYS", Lines(door_sys) + "\x1A" + Lines(DoorSysLines()));
  DropFileResult result = ReadType("GAP", folder_.Dir());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.lines, 19);
}

// CALLINFO.BBS: the speed code of line 2 and the connection type of line 33.
TEST_F(DropFiles, CallinfoSpeedCodesAndConnection) {
  struct Case {
    const char* code;
    const char* connection;
    int baud;
    bool error_correcting;
  } cases[] = {
      {"0", "Normal Connection", 2400, false}, {"1", "Normal Connection", 300, false},
      {"2", "Normal Connection", 1200, false}, {"3", "Normal Connection", 9600, false},
      {"4", "Normal Connection", 19200, false}, {"5", "Normal Connection", 0, false},
      {"6", "Normal Connection", 38400, false}, {"7", "Normal Connection", 0, false},
      {"x", "MNP/ARQ Connection", 2400, true}, {"  3", "", 9600, true},
      {"3 ", "normal connection", 2400, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines(36, "0");
    lines[0] = "Al Bundy";
    lines[1] = c.code;
    lines[5] = "MONO";
    lines[28] = "COM3";
    lines[32] = c.connection;
    lines[34] = "2";
    folder_.Write("CALLINFO.BBS", Lines(lines));
    DropFileResult result = ReadType("WC", folder_.Dir());
    SCOPED_TRACE(std::string("code '") + c.code + "', '" + c.connection + "'");
    EXPECT_TRUE(result.ok) << result.message.c_str();
    EXPECT_EQ(DoorSession.BaudRate, c.baud);
    EXPECT_EQ(DoorSession.ErrorCorrecting, c.error_correcting);
    EXPECT_EQ(DoorSession.ComPort, 3);
    EXPECT_EQ(DoorSession.NodeNumber, 2);
    EXPECT_FALSE(DoorSession.AnsiOn);
  }
}

// SFDOORS.DAT: only TRUE in capitals sets a flag.
TEST_F(DropFiles, SfdoorsFlagsAreExact) {
  std::vector<std::string> lines(24, "1");
  lines[1] = "Zed";
  lines[9] = "true";
  lines[20] = "True";
  folder_.Write("sfdoors.dat", Lines(lines, "\n"));
  DropFileResult result = ReadType("SF", folder_.Dir());
  EXPECT_TRUE(result.ok) << result.message.c_str();
  EXPECT_FALSE(DoorSession.AnsiOn);
  EXPECT_FALSE(DoorSession.ErrorCorrecting);
  EXPECT_EQ(std::string(DoorSession.Alias.view()), "Zed");
}

// DORINFO1.DEF: a COM0 line leaves the port at 0 while the speed line still
// counts; the two name lines join with one blank.
TEST_F(DropFiles, DorinfoLocalPortKeepsSpeed) {
  folder_.Write("DORINFO1.DEF",
                Lines({"BBS", "SYS", "OP", "COM0", "2400 BAUD,N,8,1", "0", "JOHN", "DOE", "TOWN", "0", "5", "30"}));
  DropFileResult result = ReadType("RBBS", folder_.Dir());
  EXPECT_TRUE(result.ok) << result.message.c_str();
  EXPECT_EQ(DoorSession.ComPort, 0);
  EXPECT_EQ(DoorSession.BaudRate, 2400);
  EXPECT_EQ(std::string(DoorSession.UserName.view()), "JOHN DOE");
  EXPECT_EQ(std::string(DoorSession.Alias.view()), "JOHN DOE");
  EXPECT_FALSE(DoorSession.AnsiOn);
}

// CHAIN.TXT: seconds to whole minutes (read wider than 16 bits, with or
// without a fraction), "KB" as a local caller, alias and name unswapped.
TEST_F(DropFiles, ChainTxtTimeAndSpeed) {
  struct Case {
    const char* seconds;
    const char* speed;
    bool fails;
    int minutes, baud;
  } cases[] = {
      {"3599", "2400", false, 59, 2400},         {"59", "2400", false, 0, 2400},
      {"    3600.00", "38400", false, 60, 38400}, {"54000", "KB", false, 900, 0},
      {"120.5", "19200", false, 2, 19200},        {"60", "kb", true, 1, 0},
      {"60", "KBPS", true, 1, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines(21, "0");
    lines[1] = "ALIAS";
    lines[2] = "Real Name";
    lines[13] = "0";
    lines[15] = c.seconds;
    lines[19] = c.speed;
    lines[20] = "1";
    folder_.Write("chain.txt", Lines(lines, "\n"));
    DropFileResult result = ReadType("WWIV", folder_.Dir());
    SCOPED_TRACE(std::string(c.seconds) + " / " + c.speed);
    EXPECT_EQ(!result.ok, c.fails) << result.message.c_str();
    EXPECT_EQ(DoorSession.TimeLimit, c.minutes);
    if (c.fails) continue;
    EXPECT_EQ(DoorSession.BaudRate, c.baud);
    EXPECT_EQ(std::string(DoorSession.Alias.view()), "ALIAS");
    EXPECT_EQ(std::string(DoorSession.UserName.view()), "Real Name");
    EXPECT_FALSE(DoorSession.AnsiOn);
  }
}

// The minutes left as boards write them for a caller without a limit, or
// out of range: every line-oriented reader saturates at the largest limit
// and takes a negative time as none.
TEST_F(DropFiles, UnlimitedTimesSaturate) {
  struct Case {
    const char* minutes;
    int limit;
  } cases[] = {
      {"32767", 32767}, {"65535", 32767}, {"99999", 32767}, {"546", 546}, {"-5", 0}, {"32768", 32767},
      {"2147483648", 32767}, {"4294967295", 32767}, {"4294967296", 32767}, {"-4294967295", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    std::vector<std::string> door_sys = DoorSysLines();
    door_sys[18] = c.minutes;
    std::vector<std::string> chain(21, "0");
    // Seconds: the minutes times 60, held within 64 bits for the text.
    chain[15] = std::to_string(std::atoll(c.minutes) * 60);
    struct Reader {
      const char* file;
      std::string bytes;
      const char* type;
    } readers[] = {
        {"DOOR.SYS", Lines(door_sys), "GAP"},
        {"DORINFO1.DEF", Lines({"", "", "", "COM1", "2400", "", "A", "B", "C", "1", "10", c.minutes}),
         "RBBS"},
        {"TRIBBS.SYS", Lines({"1", "A", "", "20", "", "Y", c.minutes, "", "", "", "1", "1", "2400"}), "TRIBBS"},
        {"CHAIN.TXT", Lines(chain, "\n"), "WWIV"},
    };
    for (const Reader& r : readers) {
      TempFolder folder;
      folder.Write(r.file, r.bytes);
      DropFileResult result = ReadType(r.type, folder.Dir());
      EXPECT_TRUE(result.ok) << r.file << ": " << result.message.c_str();
      EXPECT_EQ(DoorSession.TimeLimit, c.limit) << r.file;
    }
  }
}

// Numbers beyond their field are held at its end, never wrapped round, and
// then judged as any other: a speed of 2^32 is no local visit, a DOOR32.SYS
// handle of 2^32 + 5 is no descriptor 5, a node of 65537 no node 1.
TEST_F(DropFiles, NumbersBeyondTheirFieldDoNotWrap) {
  std::vector<std::string> door32 = {"2", "9", "19200", "Board", "4", "Real Name", "Handle", "50", "30", "1", "6"};
  struct Case {
    const char* what;
    const char* type;
    const char* file;
    std::vector<std::string> lines;
    int line;  // from 1
    const char* value;
    int32_t DoorSessionRecord::*field32;
    int16_t DoorSessionRecord::*field16;
    int32_t want;
  } cases[] = {
      {"DOOR.SYS speed 2^32", "GAP", "DOOR.SYS", DoorSysLines(), 2, "4294967296", &DoorSessionRecord::BaudRate,
       nullptr, 2147483647},
      {"DOOR.SYS node 65537", "GAP", "DOOR.SYS", DoorSysLines(), 4, "65537", nullptr, &DoorSessionRecord::NodeNumber,
       32767},
      {"DOOR.SYS security -70000", "GAP", "DOOR.SYS", DoorSysLines(), 15, "-70000", nullptr,
       &DoorSessionRecord::SecurityLevel, -32768},
      {"DOOR32.SYS handle 2^32 + 5", "DOOR32", "DOOR32.SYS", door32, 2, "4294967301",
       &DoorSessionRecord::CommHandle, nullptr, 2147483647},
      {"DOOR32.SYS comm type 2^16 + 2", "DOOR32", "DOOR32.SYS", door32, 1, "65538", nullptr,
       &DoorSessionRecord::CommType, 32767},
      {"SFDOORS.DAT port 2^32 + 1", "SF", "SFDOORS.DAT", std::vector<std::string>(24, "1"), 6, "4294967297", nullptr,
       &DoorSessionRecord::ComPort, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::vector<std::string> lines = c.lines;
    lines[c.line - 1] = c.value;
    folder.Write(c.file, Lines(lines));
    DropFileResult result = ReadType(c.type, folder.Dir());
    EXPECT_TRUE(result.ok) << result.message.c_str();
    EXPECT_EQ(c.field32 ? DoorSession.*c.field32 : DoorSession.*c.field16, c.want);
  }
}

// TRIBBS.SYS of 13 lines: no error, no alias, no error correction.
TEST_F(DropFiles, TribbsShortFile) {
  folder_.Write("TRIBBS.SYS", Lines({"1", "Kim", "PW", "20", "N", "Y", "30", "", "", "", "2", "1", "9600"}));
  DropFileResult result = ReadType("TRIBBS", folder_.Dir());
  EXPECT_TRUE(result.ok) << result.message.c_str();
  EXPECT_EQ(std::string(DoorSession.UserName.view()), "Kim");
  EXPECT_TRUE(DoorSession.Alias.empty());
  EXPECT_FALSE(DoorSession.ErrorCorrecting);
  EXPECT_EQ(DoorSession.BaudRate, 9600);
  EXPECT_EQ(DoorSession.NodeNumber, 2);
}

// A PCBOARD.SYS record with the given changes, and a USERS file of three
// records whose third one is the caller's.
struct PcboardFiles {
  std::string sys = std::string(128, ' ');
  std::string users;
  PcboardFiles() {
    Put(10, "1");
    Put(11, "Y");
    Put(13, "38400");
    Put(18, "2400 ");
    Put(23, std::string("\x03\x00", 2));
    Put(84, "ANN LEE                  ");
    Put(109, std::string("\x2D\x00", 2));  // 45 minutes
    sys[111] = 7;
    sys[125] = '2';
    for (int r = 1; r <= 3; ++r) {
      std::string record(400, '\0');
      std::string city = "CITY " + std::to_string(r);
      record.replace(25, 24, city + std::string(24 - city.size(), ' '));
      std::string phone = "555-000" + std::to_string(r);
      record.replace(61, 13, phone + std::string(13 - phone.size(), ' '));
      record[107] = static_cast<char>(10 * r);
      users += record;
    }
  }
  void Put(int offset, const std::string& bytes) { sys.replace(offset, bytes.size(), bytes); }
};

TEST_F(DropFiles, PcboardFields) {
  struct Case {
    const char* what;
    int offset;
    std::string bytes;
    // What the change must give.
    int baud, port;
    bool ansi;
    std::string name;
  } cases[] = {
      {"speed 2400 and a blank", 18, "2400 ", 2400, 2, true, "ANN LEE"},
      {"Local", 18, "Local", 0, 2, true, "ANN LEE"},
      {"Local cut short is no Local", 18, " Loca", 38400, 2, true, "ANN LEE"},
      {"a connection type is no speed: the port speed stands in", 18, "Telne", 38400, 2, true, "ANN LEE"},
      {"four digits and a NUL", 18, std::string("3840\0", 5), 38400, 2, true, "ANN LEE"},
      {"no speed anywhere", 13, "xxxxxTelne", 38400, 2, true, "ANN LEE"},
      {"a blank speed: the port speed 19200 stands in", 13, "19200     ", 19200, 2, true, "ANN LEE"},
      {"small y is no ANSI", 11, "y", 2400, 2, false, "ANN LEE"},
      {"a blank port is -16", 125, " ", 2400, -16, true, "ANN LEE"},
      {"a name of blanks only", 84, std::string(25, ' '), 2400, 2, true, ""},
      {"a name filling its field", 84, "ABCDEFGHIJKLMNOPQRSTUVWXY", 2400, 2, true, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
  };
  for (const Case& c : cases) {
    PcboardFiles files;
    files.Put(c.offset, c.bytes);
    folder_.Write("PCBOARD.SYS", files.sys);
    folder_.Write("USERS", files.users);
    DropFileResult result = ReadType("PCB", folder_.Dir());
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(result.ok) << result.message.c_str();
    EXPECT_EQ(DoorSession.BaudRate, c.baud);
    EXPECT_EQ(DoorSession.ComPort, c.port);
    EXPECT_EQ(DoorSession.AnsiOn, c.ansi);
    EXPECT_EQ(std::string(DoorSession.UserName.view()), c.name);
    EXPECT_EQ(std::string(DoorSession.Alias.view()), c.name);
    // Record 3: bytes 800-1199 of USERS.
    EXPECT_EQ(std::string(DoorSession.Location.view()), "CITY 3");
    EXPECT_EQ(std::string(DoorSession.Phone.view()), "555-0003");
    EXPECT_EQ(DoorSession.SecurityLevel, 30);
    EXPECT_EQ(DoorSession.TimeLimit, 45);
    EXPECT_EQ(DoorSession.NodeNumber, 7);
    EXPECT_TRUE(DoorSession.ErrorCorrecting);
  }
}

// PCBOARD.SYS without USERS, as boards of today write it: everything but
// the caller's location, phone and security level, which only USERS holds.
// A USERS that is no plain file (a FIFO) counts as none, never waited on.
TEST_F(DropFiles, PcboardSysAlone) {
  PcboardFiles files;
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "USERS a FIFO" : "no USERS");
    TempFolder folder;
    folder.Write("PCBOARD.SYS", files.sys);
    if (fifo) {
      ASSERT_EQ(mkfifo((folder.path + "/USERS").c_str(), 0644), 0);
    }
    alarm(30);
    DropFileResult result = ReadType("PCB", folder.Dir());
    alarm(0);
    EXPECT_TRUE(result.ok) << result.message.c_str();
    EXPECT_FALSE(result.users);
    ExpectFields({"ANN LEE", "ANN LEE", "", "", 0, 45, 2400, 2, true, 7, true}, "PCBOARD.SYS alone");
  }
  // With USERS beside it, the caller's record completes it.
  folder_.Write("PCBOARD.SYS", files.sys);
  folder_.Write("users", files.users);
  DropFileResult result = ReadType("PCB", folder_.Dir());
  EXPECT_TRUE(result.users);
  ExpectFields({"ANN LEE", "ANN LEE", "CITY 3", "555-0003", 30, 45, 2400, 2, true, 7, true}, "with USERS");
}

// The port number of a classic drop file, from 3 on, is also the
// descriptor the board may mean by it (the choice of the caller's line
// looks there for a socket); DOOR32.SYS and PCBOARD.SYS say no such thing.
TEST_F(DropFiles, PortNumbersThatMayNameADescriptor) {
  std::vector<std::string> door_sys = DoorSysLines();
  std::vector<std::string> chain(21, "1");
  chain[20] = "7";
  PcboardFiles pcboard;
  pcboard.sys[125] = '7';
  struct Case {
    const char* what;
    const char* type;
    const char* file;
    std::string bytes;
    int port, handle;
  } cases[] = {
      {"DOOR.SYS COM7:", "GAP", "DOOR.SYS", [&] { auto l = door_sys; l[0] = "COM7:"; return Lines(l); }(), 7, 7},
      {"DOOR.SYS COM3:", "GAP", "DOOR.SYS", [&] { auto l = door_sys; l[0] = "COM3:"; return Lines(l); }(), 3, 3},
      {"DOOR.SYS COM2:", "GAP", "DOOR.SYS", [&] { auto l = door_sys; l[0] = "COM2:"; return Lines(l); }(), 2, -1},
      {"DORINFO1.DEF COM7", "RBBS", "DORINFO1.DEF",
       Lines({"", "", "", "COM7", "2400", "", "A", "B", "C", "1", "10", "30"}), 7, 7},
      {"CHAIN.TXT port 7", "WWIV", "CHAIN.TXT", Lines(chain, "\n"), 7, 7},
      {"PCBOARD.SYS digit 7", "PCB", "PCBOARD.SYS", pcboard.sys, 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.Write(c.file, c.bytes);
    DropFileResult result = ReadType(c.type, folder.Dir());
    EXPECT_TRUE(result.ok) << result.message.c_str();
    EXPECT_EQ(DoorSession.ComPort, c.port);
    EXPECT_EQ(DoorSession.CommHandle, c.handle);
    EXPECT_EQ(DoorSession.CommType, -1);
  }
}

// Every failure of every reader: the door's message, byte for byte (code
// page 437, "■" as character 254).
TEST_F(DropFiles, FailureMessages) {
  std::vector<std::string> door_sys = DoorSysLines();
  door_sys[14] = "SYSOP";
  PcboardFiles short_sys;
  short_sys.sys.resize(100);
  PcboardFiles record_zero;
  record_zero.Put(23, std::string("\0\0", 2));
  PcboardFiles record_past_end;
  record_past_end.Put(23, std::string("\x04\x00", 2));
  PcboardFiles record_negative;
  record_negative.Put(23, std::string("\xFF\xFF", 2));

  struct File {
    std::string name, bytes;
  };
  struct Case {
    const char* what;
    const char* type;
    std::vector<File> files;
    std::string message;  // after "■ " and before the directory
    std::string tail;     // after the directory
  } cases[] = {
      {"DOOR.SYS missing", "GAP", {}, "ERROR: ", "DOOR.SYS not found!"},
      {"DOOR.SYS word for the security level", "GAP", {{"DOOR.SYS", Lines(door_sys)}},
       "ERROR: Could not read from file: ", "DOOR.SYS"},
      {"DORINFO1.DEF missing", "RBBS", {}, "ERROR: ", "DORINFO1.DEF not found!"},
      {"DORINFO1.DEF bad security", "RBBS",
       {{"dorinfo1.def", Lines({"", "", "", "COM1", "2400", "", "A", "B", "C", "1", "TEN", "5"})}},
       "ERROR reading from file: ", "DORINFO1.DEF"},
      {"CALLINFO.BBS missing", "WC", {}, "ERROR: ", "CALLINFO.BBS not found!"},
      {"CALLINFO.BBS bad node", "WC", {{"CALLINFO.BBS", Lines(std::vector<std::string>(35, "N"))}},
       "ERROR reading from file: ", "CALLINFO.BBS!"},
      {"SFDOORS.DAT missing", "SF", {}, "ERROR: ", "SFDOORS.DAT not found!"},
      {"SFDOORS.DAT speed with letters", "SF", {{"SFDOORS.DAT", Lines({"1", "A", "", "", "2400BPS"})}},
       "ERROR reading from file: ", "SFDOORS.DAT!"},
      {"CHAIN.TXT missing", "WWIV", {}, "ERROR: ", "CHAIN.TXT not found!"},
      {"CHAIN.TXT bad security", "WWIV",
       {{"CHAIN.TXT", Lines({"1", "A", "B", "", "", "", "", "", "", "", "HIGH"}, "\n")}},
       "ERROR reading from file: ", "CHAIN.TXT!"},
      {"TRIBBS.SYS missing", "TRIBBS", {}, "ERROR: ", "TRIBBS.SYS not found!"},
      {"TRIBBS.SYS bad time", "TRIBBS", {{"tribbs.sys", Lines({"1", "A", "", "20", "", "Y", "1:00"})}},
       "ERROR reading from file: ", "TRIBBS.SYS!"},
      {"PCBOARD.SYS missing", "PCB", {{"USERS", short_sys.users}}, "ERROR: ", "PCBOARD.SYS not found!"},
      {"PCBOARD.SYS of 100 bytes, no USERS", "PCB", {{"PCBOARD.SYS", short_sys.sys}}, "ERROR reading from file: ",
       "PCBOARD.SYS!"},
      {"PCBOARD.SYS of 100 bytes", "PCB",
       {{"PCBOARD.SYS", short_sys.sys}, {"USERS", short_sys.users}}, "ERROR reading from file: ",
       "PCBOARD.SYS!"},
      {"record number 0", "PCB",
       {{"PCBOARD.SYS", record_zero.sys}, {"USERS", record_zero.users}}, "ERROR reading from file: ",
       "USERS!"},
      {"record number -1", "PCB",
       {{"PCBOARD.SYS", record_negative.sys}, {"USERS", record_negative.users}}, "ERROR reading from file: ",
       "USERS!"},
      {"record past the end of USERS", "PCB",
       {{"PCBOARD.SYS", record_past_end.sys}, {"users", record_past_end.users}}, "ERROR reading from file: ",
       "USERS!"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    for (const File& f : c.files) folder.Write(f.name, f.bytes);
    DropFileResult result = ReadType(c.type, folder.Dir());
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(std::string(result.message.view()), "\xFE " + c.message + folder.Dir() + c.tail);
  }
}

// A read error is noticed only at the end of the file: the lines after the
// bad one were read and assigned before the failure.
TEST_F(DropFiles, ReadErrorNoticedAtTheEnd) {
  std::vector<std::string> lines = DoorSysLines();
  lines[14] = "SYSOP";
  folder_.Write("door.sys", Lines(lines, "\n"));
  DropFileResult result = ReadType("GAP", folder_.Dir());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(DoorSession.TimeLimit, 20);
  EXPECT_EQ(std::string(DoorSession.Alias.view()), "Annie");
  EXPECT_TRUE(DoorSession.ErrorCorrecting);
}

// DOOR32.SYS: what the reader leaves beside the caller's fields.
struct Door32Fields {
  int comm_type, handle;
};

// Our own DOOR32.SYS samples, one of each shape a board writes: comm type
// 0 with a caller on stdio, 2 on stdio, 2 with a socket, and a local one
// with CR LF; both spellings of the name.
TEST_F(DropFiles, Door32OwnSamples) {
  const std::string source = SourceDir();
  struct Case {
    const char* folder;
    CallerFields want;
    Door32Fields door32;
  } cases[] = {
      {"door32-stdio", {"Ada Novak", "Lucky Ada", "", "", 40, 55, 38400, 1, true, 2, false}, {0, -1}},
      {"door32-telnet-stdio", {"Otto Brun", "Snake Eyes", "", "", 25, 32767, 115200, 1, true, 1, false}, {2, 0}},
      {"door32-socket", {"Wren Hale", "Wren Hale", "", "", 30, 45, 38400, 1, true, 3, false}, {2, 5}},
      {"door32-local", {"Sysop Sam", "Sam", "", "", 255, 120, 0, 1, true, 1, false}, {0, 0}},
  };
  for (const Case& c : cases) {
    DropFileResult result = ReadType("DOOR32", source + "/data/samples/" + c.folder + "/");
    EXPECT_TRUE(result.ok) << c.folder << ": " << result.message.c_str();
    ExpectFields(c.want, c.folder);
    EXPECT_EQ(DoorSession.CommType, c.door32.comm_type) << c.folder;
    EXPECT_EQ(DoorSession.CommHandle, c.door32.handle) << c.folder;
  }
}

// The value of a key in a flat JSON object as its text: a string without
// its quotes, a number or a word as written; empty when the key is absent.
std::string JsonField(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return "";
  at = json.find(':', at);
  if (at == std::string::npos) return "";
  at = json.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos) return "";
  if (json[at] == '"') return json.substr(at + 1, json.find('"', at + 1) - at - 1);
  return json.substr(at, json.find_first_of(",}\r\n", at) - at);
}

// The DOOR32.SYS files of the collection in the shapes real boards write,
// each checked against the expected.json beside it.
TEST_F(DropFiles, Door32BoardsSampleCollection) {
  const std::string source = SourceDir();
  const char* given = std::getenv("CASINO_DROPFILE_SAMPLES");
  std::string root = given ? given : source + "/../shared/dropfile-samples";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no sample collection at " << root;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    std::string folder = entry.path().filename().string();
    if (folder.rfind("door32-", 0) != 0) continue;
    std::ifstream in(entry.path() / "expected.json");
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(json.empty()) << folder;
    DropFileResult result = ReadType("DOOR32", entry.path().string() + "/");
    SCOPED_TRACE(folder);
    EXPECT_TRUE(result.ok) << result.message.c_str();
    const DoorSessionRecord& s = DoorSession;
    EXPECT_EQ(std::string(s.UserName.view()), JsonField(json, "user_name"));
    EXPECT_EQ(std::string(s.Alias.view()), JsonField(json, "alias"));
    EXPECT_EQ(s.SecurityLevel, std::stoi(JsonField(json, "security_level")));
    EXPECT_EQ(s.TimeLimit, std::stoi(JsonField(json, "time_left_minutes")));
    EXPECT_EQ(s.BaudRate, std::stoi(JsonField(json, "speed")));
    EXPECT_EQ(s.AnsiOn, JsonField(json, "ansi") == "true");
    EXPECT_EQ(s.NodeNumber, std::stoi(JsonField(json, "node")));
    EXPECT_EQ(s.CommType, std::stoi(JsonField(json, "comm_type")));
    EXPECT_EQ(s.CommHandle, std::stoi(JsonField(json, "handle")));
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// DOOR32.SYS line by line: both line ends, both spellings of the name, the
// emulation digit or word, a serial or telnet caller without a speed; the
// three failures in the style of the other readers.
TEST_F(DropFiles, Door32LinesAndFailures) {
  std::vector<std::string> base = {"2", "9", "19200", "Board 1.0", "4", "Real Name", "Handle",
                                   "50", "30", "1", "6"};
  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> lines;
    const char* end;  // "" for line feeds with none after the last line
    bool fails;
    const char* failure;  // after the directory
    bool ansi;
    int baud;
  };
  auto with = [&](int line, const char* value) {
    std::vector<std::string> l = base;
    l[line - 1] = value;
    return l;
  };
  std::vector<std::string> ten = base;
  ten.resize(10);
  std::vector<std::string> local = with(1, "0");
  local[2] = "0";
  const Case cases[] = {
      {"CR LF, capitals", "DOOR32.SYS", base, "\r\n", false, "", true, 19200},
      {"line feeds, small letters", "door32.sys", base, "\n", false, "", true, 19200},
      {"no line end after the node", "Door32.Sys", base, "", false, "", true, 19200},
      {"emulation 0 is ASCII", "door32.sys", with(10, "0"), "\n", false, "", false, 19200},
      {"emulation word ASCII", "door32.sys", with(10, "ascii"), "\n", false, "", false, 19200},
      {"emulation 3 (RIP) takes ANSI until the probe", "door32.sys", with(10, "3"), "\n", false, "", true, 19200},
      {"telnet without a speed", "door32.sys", with(3, "0"), "\n", false, "", true, 38400},
      {"local without a speed", "door32.sys", local, "\n", false, "", true, 0},
      {"ten lines: cut short", "door32.sys", ten, "\n", true, "DOOR32.SYS!", true, 19200},
      {"a word for the security level", "door32.sys", with(8, "SYSOP"), "\n", true, "DOOR32.SYS!", true, 19200},
      {"a word for the handle", "door32.sys", with(2, "socket"), "\n", true, "DOOR32.SYS!", true, 19200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::string bytes = *c.end ? Lines(c.lines, c.end) : Lines(c.lines, "\n");
    if (!*c.end) bytes.pop_back();
    folder.Write(c.file, bytes);
    DropFileResult result = ReadType("DOOR32", folder.Dir());
    EXPECT_EQ(!result.ok, c.fails) << result.message.c_str();
    if (c.fails) {
      EXPECT_EQ(std::string(result.message.view()), "\xFE ERROR reading from file: " + folder.Dir() + c.failure);
      continue;
    }
    EXPECT_EQ(std::string(DoorSession.UserName.view()), "Real Name");
    EXPECT_EQ(std::string(DoorSession.Alias.view()), "Handle");
    EXPECT_EQ(DoorSession.SecurityLevel, 50);
    EXPECT_EQ(DoorSession.TimeLimit, 30);
    EXPECT_EQ(DoorSession.NodeNumber, 6);
    EXPECT_EQ(DoorSession.ComPort, 1);
    EXPECT_EQ(DoorSession.AnsiOn, c.ansi);
    EXPECT_EQ(DoorSession.BaudRate, c.baud);
  }
  // Not there at all.
  TempFolder empty;
  DropFileResult result = ReadType("DOOR32", empty.Dir());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(std::string(result.message.view()), "\xFE ERROR: " + empty.Dir() + "DOOR32.SYS not found!");
}

// Where the drop file is: the folder or the file itself the sysop gives,
// node n's DORINFOn.DEF when the node is known, and the node of a format
// that names none. "@" in a location stands for the test's folder.
TEST_F(DropFiles, WhereTheDropFileIs) {
  const std::string dorinfo =
      Lines({"BBS", "SYS", "OP", "COM1", "2400 BAUD,N,8,1", "0", "JOHN", "DOE", "TOWN", "1", "5", "30"});
  const std::string door_sys = Lines(DoorSysLines());
  std::vector<std::string> chain_lines(21, "1");
  chain_lines[2] = "Real Name";
  const std::string chain = Lines(chain_lines, "\n");
  const std::string door32 = Lines({"2", "0", "38400", "Board", "4", "Real Name", "Handle", "50", "30", "1", "6"}, "\n");
  struct File {
    const char* name;
    const std::string* bytes;
  };
  struct Case {
    const char* what;
    const char* type;
    std::vector<File> files;
    const char* location;
    int node;    // known node, 0 for none
    bool ok;           // read; else not found
    const char* path;  // the file read or looked for
    int node_number;   // what the record says after a reading that went well
  } cases[] = {
      {"node 4 has its own file", "RBBS", {{"DORINFO4.DEF", &dorinfo}, {"DORINFO1.DEF", &dorinfo}}, "@/", 4, true,
       "@/DORINFO4.DEF", 4},
      {"node 12's is DORINFOC.DEF, in small letters on disk", "RBBS", {{"dorinfoc.def", &dorinfo}}, "@", 12, true,
       "@/DORINFOC.DEF", 12},
      {"node 10's is DORINFOA.DEF", "RBBS", {{"DORINFOA.DEF", &dorinfo}}, "@/", 10, true, "@/DORINFOA.DEF", 10},
      {"a board that writes DORINFO1.DEF for every node", "RBBS", {{"DORINFO1.DEF", &dorinfo}}, "@/", 4, true,
       "@/DORINFO1.DEF", 4},
      {"neither there: the node's own is missing", "RBBS", {}, "@/", 4, false, "@/DORINFO4.DEF", 0},
      {"node not known: DORINFO1.DEF only", "RBBS", {{"DORINFO4.DEF", &dorinfo}}, "@/", 0, false,
       "@/DORINFO1.DEF", 0},
      {"node 36 has no letter: DORINFO1.DEF", "RBBS", {{"DORINFO1.DEF", &dorinfo}}, "@/", 36, true,
       "@/DORINFO1.DEF", 36},
      {"a DORINFOC.DEF named as the file is node 12's", "RBBS", {{"DORINFOC.DEF", &dorinfo}}, "@/DORINFOC.DEF", 0,
       true, "@/DORINFOC.DEF", 12},
      {"the file itself in line 2", "DOOR32", {{"door32.sys", &door32}}, "@/door32.sys", 0, true, "@/door32.sys",
       6},
      {"the file itself, another name", "GAP", {{"node3.sys", &door_sys}}, "@/node3.sys", 0, true, "@/node3.sys", 4},
      {"the file itself, not there", "DOOR32", {}, "@/DOOR32.SYS", 0, false, "@/DOOR32.SYS", 0},
      {"the file itself, small letters, not there", "GAP", {}, "@/door.sys", 0, false, "@/door.sys", 0},
      {"a folder without its separator", "GAP", {{"DOOR.SYS", &door_sys}}, "@", 7, true, "@/DOOR.SYS", 4},
      {"a folder that is not there", "GAP", {}, "@/nowhere", 0, false, "@/nowhere/DOOR.SYS", 0},
      {"CHAIN.TXT names no node: the known one", "WWIV", {{"CHAIN.TXT", &chain}}, "@", 5, true, "@/CHAIN.TXT", 5},
      {"CHAIN.TXT, node not known", "WWIV", {{"CHAIN.TXT", &chain}}, "@", 0, true, "@/CHAIN.TXT", 1},
  };
  auto placed = [&](const std::string& text) {
    std::string out = text;
    size_t at = out.find('@');
    if (at != std::string::npos) out.replace(at, 1, folder_.path);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path)) std::filesystem::remove(entry);
    for (const File& f : c.files) folder_.Write(f.name, *f.bytes);
    DoorSessionReset();
    DropFileRequest request;
    request.type = BbsTypeOfKeyword(Text(c.type));
    request.location = Text(placed(c.location));
    request.node = static_cast<int16_t>(c.node);
    DropFileResult result = ReadDropFile(request, DoorSession);
    EXPECT_EQ(std::string(result.path.view()), placed(c.path));
    std::string file = placed(c.path);
    if (c.ok) {
      EXPECT_TRUE(result.ok) << result.message.c_str();
      EXPECT_EQ(DoorSession.NodeNumber, c.node_number);
      EXPECT_EQ(std::string(DoorSession.DropPath.view()), folder_.Dir()) << "the drop file's folder";
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(std::string(result.message.view()), "\xFE ERROR: " + file + " not found!");
    }
  }
}

// A drop file's name says its type, whatever its letter case and folder.
TEST(BbsTypeOfFileName, TheNamesOfEachType) {
  const std::pair<const char*, const char*> cases[] = {
      {"/bbs/node1/door32.sys", "DOOR32"}, {"DOOR.SYS", "GAP"},        {"C:\\BBS\\DORINFO4.DEF", "RBBS"},
      {"dorinfoc.def", "RBBS"},            {"x/Chain.Txt", "WWIV"},     {"PCBOARD.SYS", "PCB"},
      {"callinfo.bbs", "WC"},              {"SFDOORS.DAT", "SF"},       {"tribbs.sys", "TRIBBS"},
      {"/bbs/node1/", nullptr},            {"DORINFO0.DEF", nullptr},   {"USERS", nullptr},
  };
  for (const auto& [path, type] : cases) {
    const BbsType* found = BbsTypeOfFileName(Text(path));
    EXPECT_EQ(found ? std::string(found->keyword) : std::string("none"), type ? type : "none") << path;
  }
}

TEST(TrimBlanks, OnlyBlanksAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  ab c  ", "ab c"}, {"     ", ""}, {"", ""}, {"\tx\t", "\tx\t"},
      {std::string(" \0 ", 3), std::string("\0", 1)}, {"x", "x"},
  };
  for (const Case& c : cases) {
    Text t(c.in);
    TrimBlanks(t);
    EXPECT_EQ(std::string(t.view()), c.out) << "'" << c.in << "'";
  }
}

// A drop file that is a FIFO or a device (a link to /dev/zero) is no file
// the door can read: every reader gives up at once with its not-found message,
// as for a directory of that name.
TEST_F(DropFiles, NoRegularFileIsNotFound) {
  struct Case {
    const char* type;
    const char* name;   // the file put in place
    const char* shown;  // the file the message names
  } cases[] = {
      {"GAP", "DOOR.SYS", "DOOR.SYS"},        {"RBBS", "DORINFO1.DEF", "DORINFO1.DEF"},
      {"WC", "CALLINFO.BBS", "CALLINFO.BBS"}, {"SF", "SFDOORS.DAT", "SFDOORS.DAT"},
      {"WWIV", "CHAIN.TXT", "CHAIN.TXT"},      {"TRIBBS", "TRIBBS.SYS", "TRIBBS.SYS"},
      {"DOOR32", "DOOR32.SYS", "DOOR32.SYS"},    {"PCB", "PCBOARD.SYS", "PCBOARD.SYS"},
  };
  alarm(30);  // a reader that blocks or never ends fails the test
  for (const Case& c : cases) {
    for (bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fifo ? " as a FIFO" : " as /dev/zero"));
      TempFolder folder;
      // USERS is a good one, so only this one fails.
      if (std::string(c.name) == "PCBOARD.SYS") folder.Write("USERS", std::string(400, ' '));
      std::string path = folder.path + "/" + c.name;
      ASSERT_EQ(fifo ? mkfifo(path.c_str(), 0644) : symlink("/dev/zero", path.c_str()), 0);
      DropFileResult result = ReadType(c.type, folder.Dir());
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(std::string(result.message.view()), "\xFE ERROR: " + folder.Dir() + c.shown + " not found!");
    }
  }
  alarm(0);
}

TEST_F(DropFiles, DropFileExistsOnlyForOpenableFiles) {
  folder_.Write("Door.Sys", "x");
  EXPECT_TRUE(DropFileExists(Text(folder_.Dir() + "DOOR.SYS")));
  EXPECT_TRUE(DropFileExists(Text(folder_.Dir() + "door.sys")));
  EXPECT_FALSE(DropFileExists(Text(folder_.Dir() + "chain.txt")));
  EXPECT_FALSE(DropFileExists(Text("")));
  EXPECT_FALSE(DropFileExists(Text(folder_.path)));  // a directory
}

}  // namespace
