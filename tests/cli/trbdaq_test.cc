// trbdaq end to end: the real binary, a private registry hive, the default
// simulated machine in virtual time (a few cases that are about signals and
// the wall clock run it in real time, waiting on what trbdaq writes, never on
// time).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Result of one finished trbdaq run, filled by both Trbdaq() and Child::Finish(). exit_code is -1
// when the waited-for process did not exit by itself, so a crash cannot pass for one of the
// program's own codes: in these tests 0 is success, 1 a refusal, 2 a usage error and 130 an
// interruption.
struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

// A closing newline adds no empty last element, so "a\nb\n" and "a\nb" both give two lines. Blank
// lines inside the text are kept as empty strings, and a CSV header counts as a line, which is why
// row checks subtract one or start at index 1.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at every comma and knows nothing of quoting. For "1,," getline yields "1" and "" and then
// meets the end of the input, so the check after the loop adds the third cell; column counts would
// otherwise depend on whether the last field is empty. An empty line gives no cells.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream fields(line);
  for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.emplace_back();  // an empty last cell
  return cells;
}

// Every line of `text` as a JSON object; a line that is not one fails.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> objects;
  for (const std::string& line : Lines(text)) {
    // With exceptions switched off, a malformed line comes back as a discarded value that is not
    // an object. The check below then records a failure showing the line, and the remaining lines
    // are still parsed. It has to be an EXPECT, because ASSERT only works in functions that return
    // void.
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(object.is_object()) << "not a JSON object: " << line;
    if (object.is_object()) objects.push_back(object);
  }
  return objects;
}

// A trbdaq running with its output in a pipe the test reads as it comes.
class Child {
 public:
  // Starts the program directly, without a shell, so that pid_ is trbdaq itself and Signal()
  // reaches it. The parent keeps only the read ends of the two pipes.
  explicit Child(const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      // An empty standard input keeps the program from reading the terminal or pipe the test
      // runner was started with.
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      // The pointers refer to the strings in `arguments`, which stay alive until execv replaces
      // the process image. execv wants a list of non-const pointers closed by a null one.
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(TRBDAQ_PATH));
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TRBDAQ_PATH, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
      // the test process, which would otherwise run or be written a second time. 127 is the
      // shell's code for a command that could not be started.
      _exit(127);
    }
    // The parent has to give up its copies of the write ends. A pipe reports its end only when
    // every writer has closed it, so with these open ReadUntil() and Finish() would block after
    // trbdaq has gone.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  // Covers a test that leaves through a failed ASSERT before Finish(). SIGKILL also ends a process
  // held by SIGSTOP, and waitpid then reaps it. After Finish() the pid is no longer ours and may
  // have been reused, hence the exited_ flag.
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  // Reads standard output until `done` holds for what was read (or its end).
  const std::string& ReadUntil(const std::function<bool(const std::string&)>& done) {
    char buffer[4096];
    // The condition is tested before each read, so text gathered by an earlier call counts and no
    // read blocks needlessly. A read may bring more than was asked for; the surplus stays in
    // out_text_. The loop also stops at the end of the output, so returning does not prove that
    // `done` was met.
    while (!done(out_text_)) {
      const ssize_t n = read(out_, buffer, sizeof(buffer));
      if (n <= 0) break;
      out_text_.append(buffer, static_cast<std::size_t>(n));
    }
    return out_text_;
  }
  // Reads a little of standard output; false at its end.
  bool ReadSome(std::size_t most) {
    // Adds to the same out_text_ as ReadUntil(), so the two can be mixed and Finish() still
    // returns the whole output.
    std::string buffer(most, '\0');
    const ssize_t n = read(out_, buffer.data(), most);
    if (n <= 0) return false;
    out_text_.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }
  // Call it only before Finish(), which reaps the process and so ends the pid's validity.
  void Signal(int signal) { kill(pid_, signal); }
  // Reads both outputs to their end and waits for the exit.
  Outcome Finish() {
    // A condition that is never met reads up to the end of the pipe. Both pipes are drained before
    // waitpid, because a child blocked on a full pipe would not exit and the wait would not
    // return.
    ReadUntil([](const std::string&) { return false; });
    std::string err;
    char buffer[4096];
    for (ssize_t n; (n = read(err_, buffer, sizeof(buffer))) > 0;) {
      err.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out_text_, err};
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::string out_text_;
};

// Counts newlines, not lines begun, so a row still being written does not count. A CSV header is a
// row here: HasRows(text, 1) holds as soon as the header is complete.
bool HasRows(const std::string& text, std::size_t rows) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines >= rows;
}

// Gives each test its own directory, with a registry hive holding four configured devices. Every
// Trbdaq() call is a separate process, so the hive and the files in dir_ are all that one call
// passes to the next. A test may change the configuration freely, since the next one starts from a
// new hive.
class TrbdaqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/trbdaq-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The cases below lean on these settings. Device 0 has its cold-junction sensor on channel 15
    // and an expansion board on channel 2 only; device 1 has a voltage output 0 and a current
    // output 1; device 2 alternates its ports, which makes 1, 3 and 5 outputs. The bases lie 0x20
    // apart, leaving a gap from 0x310 that the overlap cases use. A failed ASSERT here skips the
    // test body.
    ASSERT_EQ(Trbdaq("config 0 --board TRB-621 --base 0x300 --cjc 15 --exp 2:KSB-540:1").exit_code,
              0);
    ASSERT_EQ(Trbdaq("config 1 --board TRB-610 --base 0x320 --ao 0:10:-10 --ma 1:20:4").exit_code,
              0);
    ASSERT_EQ(
        Trbdaq("config 2 --board TRB-640 --base 0x340 --ports in,out,in,out,in,out").exit_code, 0);
    ASSERT_EQ(Trbdaq("config 3 --board TRB-630 --base 0x360").exit_code, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs trbdaq to its end through the shell, which splits `arguments` at blanks and interprets
  // any special characters. `global` goes in front of the command and replaces the default
  // "--virtual", so a caller passing its own must repeat that option. The two output files are
  // overwritten by each run and are complete when read, since system() waits.
  Outcome Trbdaq(const std::string& arguments, const std::string& global = "--virtual") {
    const std::string out = dir_ + "/out.txt";
    const std::string err = dir_ + "/err.txt";
    // Virtual time: the results do not depend on how busy the host is.
    const std::string command = std::string(TRBDAQ_PATH) + " " + global + " --hive " + Hive() +
                                " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
  }
  // The argument list for a Child: the same hive as Trbdaq() uses, but split at white space
  // without a shell, so quotes mean nothing and no value can contain a blank. Global options such
  // as --scenario go at the start of `arguments`, before the command.
  std::vector<std::string> Words(const std::string& mode, const std::string& arguments) {
    std::vector<std::string> words = {mode, "--hive", Hive()};
    std::istringstream in(arguments);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }
  std::string File(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so trbdaq finds the whole text when it runs next.
    std::ofstream(path) << text;
    return path;
  }
  std::string Hive() const { return dir_ + "/h.reg"; }
  // A file that does not exist reads as an empty string. A plot that was not written therefore
  // shows up in the content checks that follow, not here.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(TrbdaqTest, ListsShowsAndRemovesDevices) {
  Outcome run = Trbdaq("list --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto devices = JsonLines(run.out);
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0]["board"], "TRB-621");
  EXPECT_EQ(devices[0]["base"], "0x300");
  EXPECT_EQ(devices[1]["board"], "TRB-610");
  for (const auto& d : devices) EXPECT_EQ(d["answers"], "yes") << d.dump();

  run = Trbdaq("show 0 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto view = JsonLines(run.out).at(0);
  EXPECT_EQ(view["name"], "TRB-621 I/O=300H");
  EXPECT_EQ(view["cjc_channel"], 15);
  EXPECT_EQ(view["expansion"][0]["board"], "KSB-540");
  EXPECT_EQ(view["expansion"][0]["inputs"], 16);
  EXPECT_EQ(view["features"]["counters"], 1);

  ASSERT_EQ(Trbdaq("config 2 --remove").exit_code, 0);
  run = Trbdaq("list --json");
  devices = JsonLines(run.out);
  ASSERT_EQ(devices.size(), 3u);
  // Positions in the list are not device numbers: with device 2 gone, the third entry is device 3,
  // which keeps its number. Removing device 2 again is a refusal (exit code 1), not a usage error.
  EXPECT_EQ(devices[2]["device"], 3);
  run = Trbdaq("config 2 --remove");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("device 2: no configuration stored (2): device 2 is not configured"),
            std::string::npos)
      << run.err;
}

TEST_F(TrbdaqTest, ReadsVoltsAndScansInOrder) {
  // The default machine puts a 2.5 V level on input 0 of the first analog
  // card.
  Outcome run = Trbdaq("read 0 -c0 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // At gain code 0 the range is +/-5 V, so one of 4096 codes is 2.44 mV and the tolerance is about
  // two codes.
  EXPECT_NEAR(JsonLines(run.out).at(0)["volts"].get<double>(), 2.5, 0.005);
  // A range whose end lies below its start wraps past the last input: on 16 single-ended channels
  // 14-1 means 14, 15, 0 and 1.
  run = Trbdaq("scan 0 -c 14-1 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto scan = JsonLines(run.out).at(0);
  EXPECT_TRUE(scan.contains("ch14") && scan.contains("ch15") && scan.contains("ch0") &&
              scan.contains("ch1"));
  EXPECT_NEAR(scan["ch0"].get<double>(), 2.5, 0.005);
}

// One machine format per flag: every command's --json output is JSON Lines
// with a time on every object; its --csv output has one header.
TEST_F(TrbdaqTest, EveryCommandWritesJsonLinesAndOneCsvHeader) {
  // At least one command for each kind of device. Those with -n 3, -n 2 and --count write several
  // rows, which gives the search for a repeated header something to find.
  const char* commands[] = {
      "list",
      "show 0",
      "read 0 -c 1",
      "read 0 -c 1 -n 3 --interval 10ms",
      "scan 0 -c 0-3",
      "tc 0 -c 2 -x 0 -t K -g 3",
      "ao 1 -c 0 --volts 1",
      "dio 2 read 0",
      "counter 3 freq 0 --gate 20ms",
      "counter 3 events 0 --gate 20ms -n 2",
      "port 0 read 8",
      "acquire 0 -c 0-1 --rate 5k --count 100",
  };
  for (const char* command : commands) {
    Outcome run = Trbdaq(std::string("--json ") + command);
    ASSERT_EQ(run.exit_code, 0) << command << ": " << run.err;
    const auto objects = JsonLines(run.out);
    ASSERT_FALSE(objects.empty()) << command;
    for (const auto& o : objects) {
      ASSERT_TRUE(o.contains("time")) << command << ": " << o.dump();
      // The 27 characters are 10 for the date, 1 for the T, 8 for the time of day and 7 for the
      // point with six digits, which leaves one, as for a closing Z.
      EXPECT_EQ(o["time"].get<std::string>().size(), 27u) << o.dump();  // ISO 8601, microseconds
    }
    run = Trbdaq(std::string("--csv ") + command);
    ASSERT_EQ(run.exit_code, 0) << command << ": " << run.err;
    const auto lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << command;
    const auto header = Cells(lines[0]);
    EXPECT_NE(std::find(header.begin(), header.end(), "time"), header.end()) << command;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_NE(lines[i], lines[0]) << command << ": a second header";
    }
  }
}

TEST_F(TrbdaqTest, AScriptIsOneStreamInEitherFormat) {
  const std::string script = File("script.txt",
                                  "# Output 0 of the TRB-610 is wired to input 7 of the TRB-621.\n"
                                  "ao 1 -c 0 --volts 2.5\n"
                                  "read 0 -c 7\n"
                                  "\n"
                                  "dio 2 write 1 0xA5\n"
                                  "trbdaq dio 2 out 1\n"
                                  "list\n");
  Outcome run = Trbdaq("--json run " + script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 8u) << run.out;
  EXPECT_EQ(objects[0]["line"], 2);
  // Output 0 spans -10 to 10 V in 4096 steps, so 2.5 V is (2.5 + 10) / 20 * 4096 = 2560.
  EXPECT_EQ(objects[0]["code"], 2560);
  EXPECT_EQ(objects[1]["line"], 3);
  EXPECT_NEAR(objects[1]["volts"].get<double>(), 2.5, 0.01);
  EXPECT_EQ(objects[3]["line"], 6);
  EXPECT_EQ(objects[3]["value"], "0xA5");
  EXPECT_EQ(objects[7]["line"], 7);

  run = Trbdaq("--csv run " + script);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  // The commands of a script have different columns, so one CSV table cannot hold them side by
  // side. Each value gets a row of its own instead, naming the script line, the command, the row
  // within that command and the field. Every row then has the same five cells.
  EXPECT_EQ(lines[0], "line,command,row,field,value");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(Cells(lines[i]).size(), 5u) << lines[i];
  }
  // The search ends at "2.5" on purpose: the digits after it depend on how the converters round.
  EXPECT_NE(run.out.find("\n3,read,1,volts,2.5"), std::string::npos) << run.out;
}

TEST_F(TrbdaqTest, ScriptsThatCannotEndOrAreNoScriptsAreRefused) {
  // The path is built before the file is written because the script has to contain its own name.
  const std::string self = dir_ + "/self.txt";
  File("self.txt", "read 0 -c 1\nrun " + self + "\n");
  const std::string outer = File("outer.txt", "run " + self + "\n");
  std::filesystem::create_directory(dir_ + "/folder");
  struct Case {
    std::string arguments;
    const char* message;
  };
  // The outer script is not itself repeated; the loop appears one level down, when self.txt runs
  // itself, so the check must cover all scripts in progress and not just the first. /dev/zero has
  // neither an end nor a newline, so reading it as lines would not finish unless the content is
  // rejected early.
  const Case cases[] = {
      {"run " + self, "self.txt is running already (a script cannot run itself)"},
      {"run " + outer, "self.txt is running already"},
      {"run " + dir_ + "/folder", "is a directory, not a file of commands"},
      {"run /dev/zero", "/dev/zero:1: not a text file"},
      {"run " + dir_ + "/none.txt", "cannot read"},
  };
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
}

TEST_F(TrbdaqTest, UsageErrorsNameTheMistakeAndTheWayOut) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  // Several values sit just past a limit. 4294967296 is 2^32, one more than an unsigned 32-bit
  // number holds. 1e308s is a finite double, but it overflows once scaled to nanoseconds. Word
  // access to device 0 ends at offset 14, because a word at 15 would need a sixteenth offset
  // beyond 0x30F.
  const Case cases[] = {
      {"read 0 -c 3 --gian 2", "read: unknown option --gian (did you mean --gain?)"},
      {"config 1 --delete", "config: unknown option --delete (did you mean --remove?)"},
      {"read 0 -c 0 extra", "read: unexpected argument \"extra\" (read takes N"},
      {"dio 2 read 0 5", "dio read: expected dio N read PORT"},
      {"frobnicate", "unknown command \"frobnicate\""},
      {"raed 0 -c 1", "unknown command \"raed\" (did you mean read?)"},
      {"--jsn list", "unknown option --jsn (did you mean --json?)"},
      {"read 0", "read: missing --channel"},
      {"read 0 -c", "read: -c needs a value (CH)"},
      {"read 0 -c 0 --interval 5parsecs -n 2", "--interval: unknown unit in \"5parsecs\""},
      {"acquire 0 --continuous --duration -1s", "--duration: -1s is out of range"},
      {"read 0 -c 1 -n 2 --interval 1e308s", "--interval: 1e308s is out of range"},
      {"counter 3 events 0 --gate -1s", "--gate: -1s is out of range"},
      {"counter 3 freq 0 --gate 4294967296", "--gate: 4294967296 is out of range"},
      {"counter 3 pulse 1 --period 0", "--period: 0 is out of range"},
      {"counter 3 pulse 1 --period 1e-308", "--period: 1e-308 is out of range"},
      {"acquire 0 --rate 0", "--rate: 0 is out of range"},
      {"acquire 0 --count 4294967296", "--count: 4294967296 is out of range"},
      {"ao 1 --volts nan", "--volts: \"nan\" is not a voltage"},
      {"ao 1 --volts 5 --ma 12", "ao: give one of --volts, --ma and --code"},
      {"read 0 -c 1 --timeout 1s", "--timeout goes with --external"},
      {"config 0 --remove --base 0x300", "config: --base is not used with --remove"},
      {"help frobnicate", "help: unknown command \"frobnicate\""},
      {"port 1 read 8", "offset 8: device 1 has the ports 0x320-0x327 (offsets 0-7)"},
      {"port 0 read 15 --word",
       "offset 15: device 0 has the ports 0x300-0x30F (offsets 0-14 for a word)"},
      {"config 0 --clock 2.5MHz", "--clock: 2.5MHz is not a whole number of MHz"},
  };
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(c.arguments);
    // Code 2 means the command line itself was wrong. A well-formed request that the device or its
    // configuration cannot meet gives 1, as the refusal cases further down expect.
    EXPECT_EQ(run.exit_code, 2) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  }
}

TEST_F(TrbdaqTest, ValuesTakeTheirUnits) {
  struct Case {
    const char* arguments;
    const char* key;
    double value;
  };
  const Case cases[] = {
      {"ao 1 -c 0 --volts 500mV", "volts", 0.5},
      {"ao 1 -c 0 --volts=-4V", "volts", -4.0},
      {"ao 1 -c 1 --ma 12mA", "milliamps", 12.0},
      {"ao 1 -c 1 --ma 0.016A", "milliamps", 16.0},
      {"counter 3 pulse 1 --period 1ms", "period_s", 0.001},
      {"counter 3 pulse 1 --period 250us", "frequency_hz", 4000.0},
      {"config 0 --clock 10MHz", "pacer_clock_mhz", 10.0},
  };
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(std::string("--json ") + c.arguments);
    ASSERT_EQ(run.exit_code, 0) << c.arguments << ": " << run.err;
    // The tolerance is relative, one millionth of the value. 0.5 V on output 0 falls between two
    // codes (10.5 / 20 * 4096 = 2150.4), so the check holds only if the field reports the voltage
    // asked for and not the one the rounded code gives.
    EXPECT_NEAR(JsonLines(run.out).at(0)[c.key].get<double>(), c.value, 1e-6 * std::fabs(c.value))
        << c.arguments;
  }
}

TEST_F(TrbdaqTest, RefusalsNameOneCauseAndWhatIsAccepted) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  // The config 4 cases use a number that is not stored yet, so one accepted by mistake would
  // appear as a fifth device in the list at the end. A TRB-623 takes 32 ports: at 0x310 it starts
  // right behind device 0's last port, 0x30F, and collides only with device 1 at 0x320.
  const Case cases[] = {
      {"read 0 -c 16",
       "device 0: invalid channel (7): channel 16: the TRB-621 is set for 16 single-ended inputs, "
       "channels 0-15"},
      {"read 0 -c 0 -g 12",
       "device 0: invalid gain code (8): gain code 12: the TRB-621 takes gain "
       "codes 0-8 (0 +/-5V"},
      {"read 2 -c 0",
       "device 2: not supported by this card (24): the TRB-640 has no analog inputs"},
      {"read 9 -c 0", "no configuration stored (2): device 9 is not configured"},
      {"config 0 --exp 2:KSB-540:10",
       "gain 10 of the KSB-540 on channel 2: it offers only the gain 1"},
      {"config 0 --exp 3:KSB-520:3",
       "gain 3 of the KSB-520 on channel 3: it offers the gains 1, 10, 50, 100, 200 and 1000"},
      {"config 4 --board TRB-621 --irq 1", "interrupt 1: the TRB-621 takes IRQ 2-7"},
      {"config 4 --board TRB-621 --dma 2", "DMA channel 2: the TRB-621 takes DMA channel 1 or 3"},
      {"config 4 --board TRB-621 --base 0x301",
       "base address 0x301: the TRB-621's jumpers offer 0x0 to 0x3F0 in steps of 0x10"},
      {"config 4 --board TRB-623 --base 0x300",
       "ports 0x300-0x31F overlap device 0, the TRB-621 at 0x300-0x30F"},
      {"config 4 --board TRB-623 --base 0x310",
       "ports 0x310-0x32F overlap device 1, the TRB-610 at 0x320-0x327"},
      {"ao 1 -c 0 --ma 12",
       "output 0 is set for a voltage range (-10 to 10 V), not a 4-20 mA current loop"},
      {"ao 1 -c 0 --volts 12", "12 V is outside output 0's range, -10 to 10 V"},
      {"ao 1 --sync 1", "synchronous output is not enabled in the device's configuration"},
      {"ao 1 -c 2 --volts 1", "output 2: the TRB-610 has analog outputs 0-1"},
      {"read 0 -c 1 -x 3",
       "device 0: channel 1 has no expansion board to read input 3 of (trbdaq show 0 lists the "
       "boards)"},
      {"read 0 -c 2 -x 16", "input 16: the expansion board on channel 2 has inputs 0-15"},
      {"dio 2 write 0 0x12",
       "port 0 is configured as input; the TRB-640's output ports are 1, 3, 5"},
      {"dio 2 read 6", "port 6: the TRB-640 has ports 0-5"},
      {"counter 3 freq 3", "counter 3: the TRB-630 has counters 0-2"},
      {"counter 3 pulse 1 --period 100ns", "period 1e-07 s: counter 1 of the TRB-630 makes"},
      {"acquire 0 -c 0 --rate 200k",
       "device 0: sampling rate too high (22): 200000 S/s: the TRB-621 samples at most 100000 S/s "
       "at gain code 0"},
      {"acquire 0 -c 0-3 --rate 200k", "200000 S/s: the TRB-621 scans at most 100000 S/s"},
      {"acquire 0 -c 0 --count 1000 --dma",
       "device 0: invalid count (34): count 1000: a DMA acquisition takes an even count of at "
       "least 2048"},
      {"acquire 0 -c 0 --fifo --count 1024",
       "device 0: invalid interrupt trigger count (35): interrupt trigger count 512: the TRB-621 "
       "takes 1 (an interrupt per sample); 512 (per FIFO block) needs the TRB-623's FIFO"},
  };
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(c.arguments);
    EXPECT_EQ(run.exit_code, 1) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    // A message offering alternatives would contain ", or "; a refusal has to commit to the one
    // cause that applies.
    EXPECT_EQ(run.err.find(", or "), std::string::npos) << c.arguments << ": " << run.err;
  }
  // Nothing refused was stored.
  EXPECT_EQ(JsonLines(Trbdaq("--json list").out).size(), 4u);
}

TEST_F(TrbdaqTest, HelpIsDataForPeopleAndProgrammes) {
  Outcome run = Trbdaq("help read");
  ASSERT_EQ(run.exit_code, 0);
  // rfind with position 0 looks at the start of the text only, so this tests for a prefix.
  EXPECT_EQ(run.out.rfind("usage: trbdaq read N -c CH", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("-c, --channel CH"), std::string::npos);
  EXPECT_EQ(Trbdaq("read --help").out, run.out);
  run = Trbdaq("run --help");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.rfind("usage: trbdaq run FILE|-", 0), 0u) << run.out;
  run = Trbdaq("--version");
  EXPECT_EQ(run.out.rfind("trbdaq ", 0), 0u);

  run = Trbdaq("--json help");
  ASSERT_EQ(run.exit_code, 0);
  // Help is a single JSON document, unlike the other commands' JSON Lines, so the whole output is
  // parsed at once. A parse error throws, which fails the test.
  const auto help = nlohmann::json::parse(run.out);
  std::vector<std::string> names;
  for (const auto& c : help["commands"]) names.push_back(c["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "acquire"), names.end());
  bool found = false;
  for (const auto& c : help["commands"]) {
    if (c["name"] != "read") continue;
    for (const auto& o : c["options"]) found |= o["name"] == "channel" && o["short"] == "c";
  }
  EXPECT_TRUE(found) << help.dump();
}

TEST_F(TrbdaqTest, AcquiresByInterruptAndDmaWithRowsAndAPlot) {
  struct Case {
    const char* arguments;
    int rows;
  };
  // Input 0 carries 2.5 V on the default machine; a scan of 0-3 repeats
  // channels 0, 1, 2, 3 in that order.
  const Case cases[] = {
      {"acquire 0 -c 0 --rate 5k --count 500 --csv", 500},
      {"acquire 0 -c 0-3 -g 0,1,0,0 --rate 20k --count 2048 --dma --csv", 2048},
      {"acquire 0 -c 0 --rate 2k --count 200 --continuous --duration 500ms --csv", 1000},
      {"acquire 0 -c 0 --rate 10k --count 2048 --dma --continuous --duration 1s --csv", 10000},
  };
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(c.arguments);
    ASSERT_EQ(run.exit_code, 0) << c.arguments << "\n" << run.err;
    const auto lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "sample,t,time,channel,gain,volts") << c.arguments;
    const bool scan = std::string(c.arguments).find("0-3") != std::string::npos;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto cells = Cells(lines[i]);
      ASSERT_EQ(cells.size(), 6u) << lines[i];
      const auto sample = i - 1;
      // Numbers must run from 0 without a gap, so a lost, doubled or swapped row stops the test at
      // that row. The checks below derive the channel from the number: sample 5 of a 0-3 scan is
      // channel 1, the one channel read at gain 1.
      ASSERT_EQ(std::stoul(cells[0]), sample) << lines[i];
      ASSERT_EQ(std::stoi(cells[3]), scan ? static_cast<int>(sample % 4) : 0) << lines[i];
      ASSERT_EQ(std::stoi(cells[4]), scan ? (sample % 4 == 1 ? 1 : 0) : 0) << lines[i];
      if (cells[3] == "0") {
        ASSERT_NEAR(std::stod(cells[5]), 2.5, 0.005) << lines[i];
      }
    }
    EXPECT_EQ(static_cast<int>(lines.size()) - 1, c.rows) << c.arguments;
    EXPECT_NE(run.err.find(std::to_string(c.rows) + " samples"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("overruns: 0"), std::string::npos) << run.err;
  }

  const std::string plot = dir_ + "/plot.svg";
  const Outcome run = Trbdaq("acquire 0 -c 0-1 --rate 1k --count 400 --plot " + plot);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string svg = Read(plot);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find("ch 1"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  // People get a summary per channel.
  EXPECT_NE(run.out.find("samples"), std::string::npos) << run.out;
}

// A plot of a long run keeps a bounded summary, with round ticks.
TEST_F(TrbdaqTest, PlotOfALongRunIsBoundedWithRoundTicks) {
  const std::string plot = dir_ + "/long.svg";
  const Outcome run = Trbdaq(
      "acquire 0 -c 1 --rate 100k --count 4096 --dma --continuous "
      "--duration 10s --plot " +
      plot);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto at = run.err.find("trbdaq: ");
  ASSERT_NE(at, std::string::npos) << run.err;
  // The summary starts with the sample count right after "trbdaq: ", which is 8 characters long.
  // 100000 S/s for 10 s makes the million expected here.
  EXPECT_GE(std::stoul(run.err.substr(at + 8)), 1000000u) << run.err;
  const std::string svg = Read(plot);
  EXPECT_LT(svg.size(), 200u * 1024) << "a million samples drawn one by one";
  // Tick labels on the y axis: steps of 1, 2 or 5 times a power of ten.
  std::vector<double> ticks;
  // Collects the label behind each right-aligned text element. The 18 is the length of the
  // searched string; stepping over it reaches the number and also keeps the next search from
  // finding the same place again.
  for (std::size_t at = 0; (at = svg.find("text-anchor=\"end\">", at)) != std::string::npos;) {
    at += 18;
    ticks.push_back(std::stod(svg.substr(at, svg.find('<', at) - at)));
  }
  ASSERT_GE(ticks.size(), 3u) << svg;
  const double step = std::fabs(ticks[1] - ticks[0]);
  // Reduces the step to its leading digit: 0.5 has a logarithm of -0.3, rounded down to -1, and
  // 0.5 / 0.1 = 5. The small addition guards exact powers of ten, whose logarithm may come out a
  // hair too low and would give 10 instead of 1.
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 ||
              std::fabs(mantissa - 5) < 1e-6)
      << step;
  // std::remainder measures the distance to the nearest multiple, so a label a rounding error
  // below a multiple gives almost 0. fmod would give almost a whole step there.
  for (double t : ticks) EXPECT_NEAR(std::remainder(t, step), 0.0, step * 1e-6) << t;
}

TEST_F(TrbdaqTest, ReadingsTheCardCannotGiveAreRefusedOrMarked) {
  // No trigger on the input: the read waits its timeout and fails.
  Outcome run = Trbdaq("read 0 -c 1 --external --timeout 50ms");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("no conversion started by the external trigger has finished"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  // A thermocouple on an input without a board.
  run = Trbdaq("tc 0 -c 3 -x 0 -t K");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("channel 3 has no expansion board (boards on channel 2)"),
            std::string::npos)
      << run.err;
  // 2.5 V on input 0 read at gain 3 (+/-0.625 V): marked over range.
  run = Trbdaq("scan 0 -c 0-2 -g 3,0,0 --json");
  // An over-range reading is still a result: the exit code stays 0 and the mark goes into the
  // data. A scan names the affected channels in a string, while a single read has a true or false.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(JsonLines(run.out).at(0)["over_range"], "ch0");
  EXPECT_NE(run.err.find("channel 0 reads at the end of its input range"), std::string::npos);
  run = Trbdaq("read 0 -c 0 -g 3 --json");
  EXPECT_EQ(JsonLines(run.out).at(0)["over_range"], true);
  run = Trbdaq("read 0 -c 0 -g 0 --json");
  EXPECT_EQ(JsonLines(run.out).at(0)["over_range"], false);
  // An acquisition counts them per channel, in volts and in readings.
  for (const char* raw : {"", " --raw"}) {
    run = Trbdaq(std::string("--csv acquire 0 -c 0-1 -g 3,0 --count 100") + raw);
    ASSERT_EQ(run.exit_code, 0) << raw << ": " << run.err;
    // 100 samples over two channels make 50 each, and 2.5 V at gain 3 puts all 50 of channel 0 at
    // the end of the range. Channel 1, at gain 0, must not be mentioned.
    EXPECT_NE(run.err.find("channel 0 (50 of 50 samples) reads at the end of its input range"),
              std::string::npos)
        << raw << ": " << run.err;
    EXPECT_EQ(run.err.find("channel 1 ("), std::string::npos) << raw << ": " << run.err;
  }
  // A board's thermocouple without a cold-junction channel to compensate
  // with (the store's "none" once read as channel 65535).
  ASSERT_EQ(Trbdaq("config 0 --cjc none").exit_code, 0);
  run = Trbdaq("tc 0 -c 2 -x 0 -t K");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("no cold-junction sensor channel is configured"), std::string::npos)
      << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

TEST_F(TrbdaqTest, ThermocoupleGainIsTheNarrowestRangeThatHoldsIt) {
  // A type K at 100 degC through the KSB-540 (gain 1) on input 2.
  const Outcome run = Trbdaq("tc 0 -c 2 -x 0 -t K --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto reading = JsonLines(run.out).at(0);
  // No gain was given, so the program chose it. 100 degC of type K is about 4.1 mV, which fits the
  // +/-0.625 V range of gain 3. Without amplification one code there is 305 uV or some 7.4 degC,
  // which is why the tolerance below is as wide as 5 degC.
  EXPECT_EQ(reading["gain"], 3);
  EXPECT_EQ(reading["gain_chosen"], "narrowest range");
  EXPECT_NEAR(reading["temperature"].get<double>(), 100.0, 5.0);
}

TEST_F(TrbdaqTest, CountersSeeEveryWrapOfTheirGate) {
  const std::string scenario =
      File("counters.json",
           R"({"cards": [{"device": 3, "board": "TRB-630", "base": "0x360", "counters": [
                {"counter": 0, "frequency_hz": 1000000}, {"counter": 1, "frequency_hz": 300000},
                {"counter": 2, "frequency_hz": 2000}]}]})");
  const std::string global = "--virtual --scenario " + scenario;
  struct Case {
    const char* arguments;
    const char* key;
    double value;
    double tolerance;
  };
  // Each gate spans several turns of the 16-bit counter. 1 MHz for 250 ms is 250000 counts, almost
  // four turns of 65536; 2 kHz for two minutes is 240000. Comparing only the first and last
  // reading would report 240000 - 3 * 65536 = 43392 for the latter. A tolerance of 50 Hz is 12.5
  // counts in 250 ms.
  const Case cases[] = {
      {"counter 3 freq 0 --gate 250ms", "hertz", 1e6, 50.0},
      {"counter 3 freq 1 --gate 250ms", "hertz", 3e5, 50.0},
      {"counter 3 events 2 --gate 2min", "count", 240000, 2.0},
  };
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(std::string("--json ") + c.arguments, global);
    ASSERT_EQ(run.exit_code, 0) << c.arguments << ": " << run.err;
    EXPECT_NEAR(JsonLines(run.out).at(0)[c.key].get<double>(), c.value, c.tolerance) << c.arguments;
  }
}

TEST_F(TrbdaqTest, CounterTooFastToFollowIsRefused) {
  const std::string scenario = File("fast.json", R"({"cards": [{"device": 3, "board": "TRB-630",
      "base": "0x360", "counters": [{"counter": 0, "frequency_hz": 40000000}]}]})");
  // At 40 MHz the 16 bits wrap every 1.6 ms. The program has to give up with a message and print
  // no number at all.
  const Outcome run = Trbdaq("counter 3 freq 0", "--virtual --scenario " + scenario);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("more than its 16 bits can follow"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
}

// A count is right or refused, never short: trbdaq stopped in the middle of
// a gate (as a busy host stops it) misses reads while the counter wraps. At
// 100 kHz a wrap takes 655 ms: a pause of 0.8 s to 0.98 s leaves a step
// below half a wrap, which looks like an ordinary one.
TEST_F(TrbdaqTest, CounterPausedInItsGateIsRefusedNotShort) {
  const std::string scenario = File("counter.json", R"({"cards": [{"device": 3,
      "board": "TRB-630", "base": "0x360", "counters": [{"counter": 0, "frequency_hz": 100000}]}]})");
  // A series: its header comes before the first gate starts.
  Child child(
      Words("--real-time", "--scenario " + scenario + " --csv counter 3 events 0 --gate 2s -n 2"));
  child.ReadUntil([](const std::string& text) { return HasRows(text, 1); });
  child.Signal(SIGSTOP);
  // 0.8 s at 100 kHz is 80000 counts, which the 16-bit counter shows as a step of only 14464. The
  // elapsed time is what gives the missed turn away.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  child.Signal(SIGCONT);
  const Outcome run = child.Finish();
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 1u);
  ASSERT_EQ(lines[0], "t,time,counter,count,seconds");
  if (run.exit_code == 0) {
    // The machine did not run on while trbdaq stood: the counts are whole.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto cells = Cells(lines[i]);
      // Compared with the seconds reported in the same row, not with the nominal 2 s, because the
      // pause may have stretched the gate.
      EXPECT_NEAR(std::stod(cells.at(3)), std::stod(cells.at(4)) * 1e5, 2.0) << lines[i];
    }
  } else {
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(run.err.find("could not read it for") != std::string::npos ||
                run.err.find("more than its 16 bits can follow") != std::string::npos)
        << run.err;
    EXPECT_EQ(lines.size(), 1u) << "a count given: " << run.out;
  }
}

// Ctrl-C ends a series at once; the rows written are whole.
TEST_F(TrbdaqTest, InterruptEndsASeriesWithWholeRows) {
  Child child(Words("--virtual", "--json read 0 -c 1 -n 0 --interval 1ms"));
  // Three complete rows prove that the series is running before the signal is sent. Virtual time
  // makes the 1 ms interval cost no real waiting.
  child.ReadUntil([](const std::string& text) { return HasRows(text, 3); });
  child.Signal(SIGINT);
  const Outcome run = child.Finish();
  // 130 is the shell's code for an end by SIGINT (128 + 2). Finish() returns it only for a normal
  // exit, so the program must have handled the signal and left by itself.
  EXPECT_EQ(run.exit_code, 130) << run.err;
  const auto rows = JsonLines(run.out);
  EXPECT_GE(rows.size(), 3u);
  EXPECT_NE(run.err.find("interrupted after"), std::string::npos) << run.err;
}

// Waits end on SIGTERM as on SIGINT: an hour's interval or gate is cut short.
TEST_F(TrbdaqTest, TerminationEndsLongWaits) {
  // The CSV header comes first: trbdaq is waiting once it is there.
  const char* commands[] = {
      "--csv read 0 -c 1 -n 2 --interval 1h",
      "--csv counter 3 events 0 --gate 1h -n 2",
  };
  for (const char* command : commands) {
    // Real time is essential: in virtual time the hour would pass at once and there would be no
    // wait to cut short.
    Child child(Words("--real-time", command));
    child.ReadUntil([](const std::string& text) { return HasRows(text, 1); });
    child.Signal(SIGTERM);
    const Outcome run = child.Finish();
    EXPECT_EQ(run.exit_code, 130) << command << ": " << run.err;
  }
}

// Ctrl-C during a one-shot acquisition keeps what was acquired: the rows
// written are valid and numbered from 0, and the summary counts them.
TEST_F(TrbdaqTest, InterruptedAcquisitionKeepsItsData) {
  Child child(Words("--real-time", "--json acquire 0 -c 0 --rate 10k --count 32768"));
  // The first half (16384 samples) comes after some 1.6 s.
  child.ReadUntil([](const std::string& text) { return HasRows(text, 100); });
  child.Signal(SIGINT);
  const Outcome run = child.Finish();
  EXPECT_EQ(run.exit_code, 130) << run.err;
  const auto rows = JsonLines(run.out);
  // The signal arrives while the second half is still being acquired, yet at least the complete
  // first half of 32768 / 2 samples must come out, although only 100 rows had been seen by then.
  ASSERT_GE(rows.size(), 16384u);
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i]["sample"], i);
  EXPECT_NE(run.err.find(std::to_string(rows.size()) + " samples"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// A number that follows `label` in `text`; -1 when there is none.
long long NumberAfter(const std::string& text, const std::string& label) {
  // Only the first occurrence of the label counts, so each label must be one whose first match is
  // the number wanted. stoll skips blanks and stops at the first character that is not a digit; it
  // throws when no number follows.
  const auto at = text.find(label);
  if (at == std::string::npos) return -1;
  return std::stoll(text.substr(at + label.size()));
}

// In real time, into a pipe read far slower than the rows come: the card
// goes on writing, halves are written over before trbdaq copies them, and
// every sample missing from the rows is one the summary reports lost.
TEST_F(TrbdaqTest, SlowReaderLosesWholeHalvesAndEveryLossIsReported) {
  Child child(Words("--real-time",
                    "--csv acquire 0 -c 0 --rate 10k --count 1024 --continuous --duration 1s"));
  // A reader slower than the 500 KB/s of rows: 4 KB at a time, with a pause.
  // (10 kS/s, so that an instrumented build's simulation keeps up with the
  // wall clock.)
  while (child.ReadSome(4096)) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const Outcome run = child.Finish();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  ASSERT_EQ(lines[0], "sample,t,time,channel,gain,volts");
  std::vector<long long> numbers;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto cells = Cells(lines[i]);
    ASSERT_EQ(cells.size(), 6u) << "a torn row: " << lines[i];
    numbers.push_back(std::stoll(cells[0]));
  }
  // Rows in order, gaps only of whole halves (512 samples).
  long long gaps = numbers.front();
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    // Zero for neighbours. If row 1024 follows row 511, the gap is 512, one whole half of the
    // 1024-sample buffer. A negative value would mean a repeated or reordered row.
    const long long gap = numbers[i] - numbers[i - 1] - 1;
    ASSERT_GE(gap, 0) << "sample " << numbers[i] << " after " << numbers[i - 1];
    ASSERT_EQ(gap % 512, 0) << "a gap of " << gap << " before sample " << numbers[i];
    gaps += gap;
  }
  const long long rows = static_cast<long long>(numbers.size());
  EXPECT_EQ(NumberAfter(run.err, "trbdaq: "), rows) << run.err;
  const long long lost = NumberAfter(run.err, "(");
  const long long halves = NumberAfter(run.err, "samples lost in ");
  const long long overruns = NumberAfter(run.err, "overruns: ");
  const long long last = NumberAfter(run.err, "the rows number the samples 0-");
  // Without a loss the sums below would hold trivially and show nothing, so the test insists on
  // one.
  ASSERT_GT(lost, 0) << "the reader was not slow enough to lose anything: " << run.err;
  // Every number from 0 to the last is a row or a lost sample, lost in
  // halves (the last one may end at the duration's last sample), each an
  // overrun.
  EXPECT_EQ(rows + lost, last + 1) << run.err;
  // Losses after the last row leave no gap between rows either, so the distance from that row to
  // the last sample number is added.
  EXPECT_EQ(gaps + (last - numbers.back()), lost) << run.err;
  // The final half can be short: 10000 samples are 19 halves of 512 and 272 more. With three
  // halves lost, the total may therefore lie anywhere from 1025 to 1536.
  EXPECT_GT(lost, (halves - 1) * 512) << run.err;
  EXPECT_LE(lost, halves * 512) << run.err;
  EXPECT_EQ(overruns, halves) << run.err;
}

}  // namespace
