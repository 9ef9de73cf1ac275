// trbdaq run FILE|-: one command per line, on one simulated machine, so
// that what one command sets (an output, a port) is there for the next.
// A script may run another, but not one that is running already; a line is
// at most kMaxLineLength bytes of text.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command.h"

namespace trbdaq {

namespace {

constexpr std::size_t kMaxLineLength = std::size_t{64} * 1024;
// The check counts the scripts already running, before the new one is added, so at most 16 run at
// once.
constexpr std::size_t kMaxDepth = 16;

// Reads one line of at most kMaxLineLength bytes; false at the end.
bool ReadLine(std::istream& in, std::string* line, const std::string& where) {
  line->clear();
  for (;;) {
    const int c = in.get();
    // A last line without a newline still counts as a line; the call after it finds nothing and
    // gives false. A failed read also arrives here as eof, which is why the caller looks at bad()
    // afterwards.
    if (c == std::char_traits<char>::eof()) return !line->empty();
    if (c == '\n') return true;
    if (c == '\0') throw UsageError(where + ": not a text file (a NUL byte)");
    // Tested before the byte is stored, so a line of exactly 65536 bytes passes and the next byte
    // throws. The newline is not counted.
    if (line->size() >= kMaxLineLength) {
      throw UsageError(where + ": longer than " + std::to_string(kMaxLineLength) +
                       " bytes (not a script?)");
    }
    line->push_back(static_cast<char>(c));
  }
}

// Gives two spellings of one file, such as "a.txt" and "./a.txt", the same name, so that a loop of
// scripts is seen. When the path cannot be resolved, it is compared as written.
std::string Identity(const std::string& path) {
  if (path == "-") return path;
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

}  // namespace

int RunScriptCommand(Context& context, const Args& args) {
  const std::string& path = args.Positional(0, "a file of commands, or - for standard input");
  std::vector<std::string> outer;
  // The outermost script has no list in its context and uses its own; nested ones share that list
  // through the pointer.
  std::vector<std::string>& running = context.scripts != nullptr ? *context.scripts : outer;
  const std::string identity = Identity(path);
  for (const std::string& script : running) {
    if (script == identity) {
      throw UsageError("run: " + path + " is running already (a script cannot run itself)");
    }
  }
  if (running.size() >= kMaxDepth) {
    throw UsageError("run: scripts nested more than " + std::to_string(kMaxDepth) + " deep");
  }

  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      throw UsageError("run: " + path + " is a directory, not a file of commands");
    }
    file.open(path, std::ios::binary);
    if (!file) throw UsageError("run: cannot read " + path);
    in = &file;
  }

  ScriptTag own_tag;
  ScriptTag* tag = context.script_tag != nullptr ? context.script_tag : &own_tag;
  const int outer_line = tag->line;
  const Format format = context.out.format();
  running.push_back(identity);
  // Undoes the entry on every way out, exceptions included. Without the pop, a script could not be
  // run twice in a row; without the line, the outer script's tag would keep the inner one's
  // number.
  struct Leave {
    std::vector<std::string>& running;
    ScriptTag* tag;
    int line;
    ~Leave() {
      running.pop_back();
      tag->line = line;
    }
  } leave{running, tag, outer_line};

  Context script{context.out, context.err, context.session, context.progress, &running, tag};
  std::string line;
  for (int number = 1;; ++number) {
    const std::string where = path + ":" + std::to_string(number);
    if (!ReadLine(*in, &line, where)) break;
    // There is no quoting: a # cuts the line even inside a word, and words split at white space.
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string w; split >> w;) words.push_back(w);
    if (!words.empty() && words[0] == "trbdaq") words.erase(words.begin());
    if (words.empty()) continue;
    if (format == Format::kTable) {
      std::string echo = "\n$ trbdaq";
      for (const auto& w : words) echo += " " + w;
      context.out.Note(echo);
    }
    tag->line = number;
    int code = kExitOk;
    try {
      code = RunCommandLine(words, script, format);
    } catch (const UsageError& e) {
      // Rows already printed must come out before the message that follows them.
      std::cout.flush();
      context.err << "trbdaq: " << where << ": " << e.what() << "\n";
      code = kExitUsage;
    }
    if (code != kExitOk) return code;
    if (g_interrupted) return kExitInterrupted;
  }
  if (in->bad()) throw UsageError("run: reading " + path + " failed");
  return kExitOk;
}

}  // namespace trbdaq
