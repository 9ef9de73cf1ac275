// trbdaq end to end: the real binary, a private registry hive, the default
// simulated machine in virtual time.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

class TrbdaqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/trbdaq-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    ASSERT_EQ(Trbdaq("config 0 --board TRB-621 --base 0x300 --cjc 15 --exp 2:KSB-540:1").exit_code,
              0);
    ASSERT_EQ(Trbdaq("config 1 --board TRB-610 --base 0x320 --ao 0:10:-10").exit_code, 0);
    ASSERT_EQ(
        Trbdaq("config 2 --board TRB-640 --base 0x340 --ports in,out,in,out,in,out").exit_code, 0);
    ASSERT_EQ(Trbdaq("config 3 --board TRB-630 --base 0x360").exit_code, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Outcome Trbdaq(const std::string& arguments) {
    const std::string out = dir_ + "/out.txt";
    const std::string err = dir_ + "/err.txt";
    // Virtual time: the results do not depend on how busy the host is.
    const std::string command = std::string(TRBDAQ_PATH) + " --virtual --hive " + dir_ + "/h.reg " +
                                arguments + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
  }
  std::string Script(const std::string& text) {
    const std::string path = dir_ + "/script.txt";
    std::ofstream(path) << text;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(TrbdaqTest, ListsTheConfiguredDevicesAndWhetherTheyAnswer) {
  const Outcome run = Trbdaq("list --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto devices = nlohmann::json::parse(run.out);
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0]["board"], "TRB-621");
  EXPECT_EQ(devices[0]["base"], "0x300");
  EXPECT_EQ(devices[1]["board"], "TRB-610");
  for (const auto& d : devices) EXPECT_EQ(d["answers"], "yes") << d.dump();
}

TEST_F(TrbdaqTest, ShowsTheStoredSettings) {
  const Outcome run = Trbdaq("show 0 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto view = nlohmann::json::parse(run.out);
  EXPECT_EQ(view["name"], "TRB-621 I/O=300H");
  EXPECT_EQ(view["cjc_channel"], 15);
  EXPECT_EQ(view["expansion"][0]["board"], "KSB-540");
  EXPECT_EQ(view["expansion"][0]["inputs"], 16);
}

TEST_F(TrbdaqTest, ReadsVoltsAndScansInOrder) {
  // The default machine puts a 2.5 V level on input 0 of the first analog card.
  Outcome run = Trbdaq("read 0 -c 0 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NEAR(nlohmann::json::parse(run.out)["volts"].get<double>(), 2.5, 0.005);
  run = Trbdaq("scan 0 -c 14-1 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto scan = nlohmann::json::parse(run.out);
  EXPECT_TRUE(scan.contains("ch14") && scan.contains("ch15") && scan.contains("ch0") &&
              scan.contains("ch1"));
  EXPECT_NEAR(scan["ch0"].get<double>(), 2.5, 0.005);
}

TEST_F(TrbdaqTest, SeriesAsCsvWithHeaderAndTimestamps) {
  const Outcome run = Trbdaq("read 0 -c 0 -n 3 --interval 10ms --csv");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string header;
  std::getline(lines, header);
  EXPECT_EQ(header, "t,time,channel,gain,volts");
  int rows = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find("T"), std::string::npos) << line;  // ISO 8601 time
    ++rows;
  }
  EXPECT_EQ(rows, 3);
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
      {"acquire 0 -c 0-3 --rate 20k --count 2048 --dma --csv", 2048},
      {"acquire 0 -c 0 --rate 2k --count 200 --continuous --duration 500ms --csv", 1000}};
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(c.arguments);
    ASSERT_EQ(run.exit_code, 0) << c.arguments << "\n" << run.err;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "sample,t,time,channel,volts") << c.arguments;
    int rows = 0;
    for (; std::getline(lines, line); ++rows) {
      std::vector<std::string> cells;
      std::istringstream fields(line);
      for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
      ASSERT_EQ(cells.size(), 5u) << line;
      EXPECT_EQ(std::stoi(cells[0]), rows) << line;
      const bool scan = std::string(c.arguments).find("0-3") != std::string::npos;
      EXPECT_EQ(std::stoi(cells[3]), scan ? rows % 4 : 0) << line;
      if (cells[3] == "0") {
        EXPECT_NEAR(std::stod(cells[4]), 2.5, 0.005) << line;
      }
    }
    EXPECT_EQ(rows, c.rows) << c.arguments;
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

TEST_F(TrbdaqTest, RefusalsAreDecodedWithAnExitCode) {
  struct Case {
    const char* arguments;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"read 0 -c 16", 1,
       "device 0: invalid channel (7): channel 16: the TRB-621 is set for 16 single-ended inputs, "
       "channels 0-15"},
      {"read 0 -c 0 -g 12", 1, "device 0: invalid gain code (8)"},
      {"read 2 -c 0", 1, "device 2: not supported by this card (24)"},
      {"read 9 -c 0", 1, "no configuration stored (2): device 9 is not configured"},
      {"config 0 --exp 2:KSB-540:10", 1,
       "gain 10 of the KSB-540 on channel 2: it offers only the gain 1"},
      {"config 0 --exp 3:KSB-520:3", 1,
       "gain 3 of the KSB-520 on channel 3: it offers the gains 1, 10, 50, 100, 200 and 1000"},
      {"acquire 0 -c 0 --rate 200k", 1, "device 0: sampling rate too high (22)"},
      {"acquire 0 -c 0 --count 1000 --dma", 1, "device 0: invalid count (34)"},
      {"acquire 0 -c 0 --fifo --count 1024", 1, "device 0: invalid interrupt trigger count (35)"},
      {"ao 1 -c 0 --volts 11", 1, "device 1: value outside the configured output range (12)"},
      {"counter 3 freq 3", 1, "device 3: invalid channel (7)"},
      {"frobnicate", 2, "unknown command"},
      {"read 0", 2, "missing --channel"},
      {"read 0 -c 0 --interval 5parsecs -n 2", 2, "unknown time unit"},
  };
  for (const Case& c : cases) {
    const Outcome run = Trbdaq(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
  }
}

TEST_F(TrbdaqTest, OneSessionCarriesOutputsToInputs) {
  // Output 0 of the TRB-610 is wired to input 7 of the TRB-621.
  const Outcome run = Trbdaq("--json run " + Script("ao 1 -c 0 --volts 2.5\n"
                                                    "read 0 -c 7\n"
                                                    "dio 2 write 1 0xA5\n"
                                                    "dio 2 out 1\n"));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream parts(run.out);
  std::string all((std::istreambuf_iterator<char>(parts)), std::istreambuf_iterator<char>());
  // Objects follow one another; read them in turn.
  std::vector<nlohmann::json> objects;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t open = all.find('{', at);
    if (open == std::string::npos) break;
    int depth = 0;
    std::size_t end = open;
    for (; end < all.size(); ++end) {
      if (all[end] == '{') ++depth;
      if (all[end] == '}' && --depth == 0) break;
    }
    objects.push_back(nlohmann::json::parse(all.substr(open, end - open + 1)));
    at = end + 1;
  }
  ASSERT_EQ(objects.size(), 4u) << all;
  EXPECT_EQ(objects[0]["code"], 2560);
  EXPECT_NEAR(objects[1]["volts"].get<double>(), 2.5, 0.01);
  EXPECT_EQ(objects[3]["value"], "0xA5");
}

TEST_F(TrbdaqTest, CountersMeasureTheDefaultPulseTrain) {
  const Outcome run = Trbdaq("counter 3 freq 0 --gate 250ms --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NEAR(nlohmann::json::parse(run.out)["hertz"].get<double>(), 2000.0, 10.0);
  EXPECT_EQ(Trbdaq("counter 3 pulse 1 --period 1ms").exit_code, 0);
  EXPECT_EQ(Trbdaq("counter 3 reset 1").exit_code, 0);
}

TEST_F(TrbdaqTest, RawRegistersAndThermocouples) {
  Outcome run = Trbdaq("port 0 read 8 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["port"], "0x0308");
  run = Trbdaq("tc 0 -c 2 -x 0 -t K -g 3 --json");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["unit"], "C");
}

}  // namespace
