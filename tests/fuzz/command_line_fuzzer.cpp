// Fuzzes the command line: the input is cut at NUL bytes into at most 12
// arguments, and an argument whose first byte is below 32 is a word of a
// table (options, their abbreviations, directories, files) followed by the
// rest of its bytes. Each vector runs the whole program in a child process
// shut in a fresh directory of its own (chroot), with standard input at its
// end, in a tree that a small model knows: the root, d1 with all the data
// files and a text, and d1/d2 with none. The model reads the arguments as
// getopt_long does, with the program's rules of what goes together, and
// says what must come of them: status 2, with a word on standard error and
// nothing done, exactly for the vectors it does not understand (--help and
// --version win over every misuse but an argument before them that getopt
// itself rejects, and enter no directory); otherwise
// the directories entered in turn (status 1 where one is not there), and
// the option's own result there: --stats, --show and --forget as the
// byte-at-a-time reference has them, --init's files made, --learn's files
// found, the usage, the version, or a conversation's greeting.
#include <sanitizer/common_interface_defs.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "shell/command_line.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace {

using zuvok::fuzzing::Check;
using zuvok::fuzzing::CheckEqual;

constexpr const char* kWords[] = {
    "--directory",  "--directory=", "-C",        "--no-learn", "-n",      "--no-edit", "--init",
    "--learn",      "--learn=",     "--forget",  "--forget=",  "--stats", "--show",    "--show=",
    "--help",       "-h",           "--version", "-V",         "--",      "-",         "--st",
    "--sh",         "--s",          "--no",      "--no-",      "--d",     "--f",       "--l",
    "--i",          "--h",          "--v",       "-nC",        "-nh",     "-x",        "d1",
    "d1/d2",        "missing",      "file.txt",  "ahoj",       "ahoj ty", "..",        "/",
    "d1/zuvok.dat", "-Cd1",         "--no-e",    "--no-l",     "--fo",    "--=",
};

// The tree the child runs in.
constexpr std::string_view kKnowledge = "*ahoj:\n-ahoj ty\n-ahoj svet\n*svet:\n-ahoj svet\n-ahoj ty\n";
constexpr std::string_view kDictionary = "ahoj:1\nsvet:1\n";
constexpr std::string_view kText = "ahoj ty\nnovy riadok\n";

enum class Node { kNone, kDirectory, kFile };

// What a path names, from the directory cwd ("/", "/d1" or "/d1/d2"), where
// it names a directory.
Node Resolve(const std::string& cwd, std::string_view path, std::string* directory) {
  if (path.empty() || path.size() >= 4096) return Node::kNone;
  std::vector<std::string> at;  // the components from the root
  if (path[0] != '/') {
    if (cwd != "/") at.emplace_back("d1");
    if (cwd == "/d1/d2") at.emplace_back("d2");
  }
  bool file = false;
  for (std::string_view rest = path; !rest.empty();) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (file) return Node::kNone;  // a component after a file
    if (part.empty() || part == ".") continue;
    if (part.size() > 255) return Node::kNone;
    if (part == "..") {
      if (!at.empty()) at.pop_back();
      continue;
    }
    const bool in_d1 = at.size() == 1 && at[0] == "d1";
    if ((at.empty() && part == "d1") || (in_d1 && part == "d2")) {
      at.emplace_back(part);
    } else if (in_d1 &&
               (part == "zuvok.dat" || part == "dicdt.dat" || part == "zaloz.dat" || part == "file.txt")) {
      at.emplace_back(part);
      file = true;
    } else {
      return Node::kNone;
    }
  }
  // A trailing '/' or '.' after a file names no directory.
  if (file && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."))) return Node::kNone;
  if (file) return Node::kFile;
  if (directory) {
    *directory = "";
    for (const std::string& part : at) *directory += "/" + part;
    if (directory->empty()) *directory = "/";
  }
  return Node::kDirectory;
}

enum class Mode { kConversation, kInit, kLearn, kForget, kStats, kShow, kHelp, kVersion };

struct Request {
  bool understood = true;
  Mode mode = Mode::kConversation;
  bool no_learn = false, no_edit = false;
  std::vector<std::string> directories, operands;
  std::string value;
};

struct LongOption {
  const char* name;
  enum { kNone, kRequired, kOptional } argument;
  int code;  // a Mode, or -1 directory, -2 no-learn, -3 no-edit
};
constexpr LongOption kLongOptions[] = {
    {"directory", LongOption::kRequired, -1},
    {"no-learn", LongOption::kNone, -2},
    {"no-edit", LongOption::kNone, -3},
    {"init", LongOption::kNone, static_cast<int>(Mode::kInit)},
    {"learn", LongOption::kOptional, static_cast<int>(Mode::kLearn)},
    {"forget", LongOption::kRequired, static_cast<int>(Mode::kForget)},
    {"stats", LongOption::kNone, static_cast<int>(Mode::kStats)},
    {"show", LongOption::kRequired, static_cast<int>(Mode::kShow)},
    {"help", LongOption::kNone, static_cast<int>(Mode::kHelp)},
    {"version", LongOption::kNone, static_cast<int>(Mode::kVersion)},
};

// Takes one option; false for a misuse.
bool Take(Request& request, int code, const char* value) {
  if (code == -1) {
    request.directories.emplace_back(value);
  } else if (code == -2) {
    request.no_learn = true;
  } else if (code == -3) {
    request.no_edit = true;
  } else {
    const Mode mode = static_cast<Mode>(code);
    if (request.mode != Mode::kConversation && request.mode != mode) return false;
    if (request.mode == mode && (mode == Mode::kForget || mode == Mode::kShow)) return false;
    request.mode = mode;
    if (mode == Mode::kLearn && value) request.operands.emplace_back(value);
    if (mode == Mode::kForget || mode == Mode::kShow) request.value = value;
  }
  return true;
}

// The arguments as getopt_long reads them with "-C:nhV" (in order, each
// operand where it stands) and the long options, then the rules of what
// goes together. The first --help or --version ends the reading: what
// follows it is not looked at, and options that do not go together before
// it are no misuse; an argument before it that getopt rejects (unknown,
// ambiguous, a value missing or one too many) still is.
Request Understand(const std::vector<std::string>& args) {
  Request request;
  bool clash = false;  // options that do not go together, told at the end
  auto misuse = [&] {
    request.understood = false;
    return request;
  };
  auto wins = [&](Mode mode) {
    request.mode = mode;
    request.directories.clear();  // none is entered
    return request;
  };
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      request.operands.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const LongOption* found = nullptr;
      int prefixes = 0;
      for (const LongOption& option : kLongOptions) {
        if (name == option.name) {
          found = &option;
          prefixes = 1;
          break;
        }
        if (std::string_view(option.name).starts_with(name)) {
          found = &option;
          ++prefixes;
        }
      }
      if (prefixes != 1) return misuse();  // unknown, or ambiguous
      const char* value = nullptr;
      if (equals != std::string::npos) {
        if (found->argument == LongOption::kNone) return misuse();
        value = arg.c_str() + equals + 1;
      } else if (found->argument == LongOption::kRequired) {
        if (i + 1 >= args.size()) return misuse();
        value = args[++i].c_str();
      }
      if (found->code == static_cast<int>(Mode::kHelp) || found->code == static_cast<int>(Mode::kVersion))
        return wins(static_cast<Mode>(found->code));
      if (!Take(request, found->code, value)) clash = true;
      continue;
    }
    for (size_t at = 1; at < arg.size(); ++at) {
      const char c = arg[at];
      if (c == 'C') {
        const char* value;
        if (at + 1 < arg.size()) {
          value = arg.c_str() + at + 1;
        } else if (i + 1 < args.size()) {
          value = args[++i].c_str();
        } else {
          return misuse();
        }
        Take(request, -1, value);
        break;
      }
      if (c == 'n') {
        Take(request, -2, nullptr);
      } else if (c == 'h' || c == 'V') {
        return wins(c == 'h' ? Mode::kHelp : Mode::kVersion);
      } else {
        return misuse();
      }
    }
  }
  for (; i < args.size(); ++i) request.operands.push_back(args[i]);
  if (clash) return misuse();
  if ((request.no_learn || request.no_edit) && request.mode != Mode::kConversation) return misuse();
  if (request.mode != Mode::kLearn && !request.operands.empty()) return misuse();
  if (request.mode == Mode::kShow && request.value.empty()) return misuse();
  return request;
}

struct Run {
  int status = -1;
  std::string output, errors;
};

void Write(const std::string& name, std::string_view bytes) { zuvok::testing::WriteRaw(name, bytes); }

// Runs the program on args in a child shut in jail, standard input at its
// end.
Run RunInJail(const std::string& jail, const std::vector<std::string>& args) {
  static const int out = ::memfd_create("stdout", 0), err = ::memfd_create("stderr", 0);
  Check(out >= 0 && err >= 0);
  for (int fd : {out, err}) Check(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0);
  int input[2];
  Check(::pipe(input) == 0);
  ::close(input[1]);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  Check(child >= 0);
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // A fault that a sanitizer finds, and a conversation's exit, end the
    // child with statuses of their own, not through the fuzzer's handlers.
    __sanitizer_set_death_callback([] { ::_exit(97); });
    ::on_exit([](int status, void*) { ::_exit(status); }, nullptr);
    if (::chroot(jail.c_str()) != 0 || ::chdir("/") != 0) ::_exit(98);
    ::_exit(zuvok::RunCommandLine(static_cast<int>(args.size()), argv.data()));
  }
  ::close(input[0]);
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  Check(waited == child);
  Run run;
  run.output = zuvok::fuzzing::ContentOf(out);
  run.errors = zuvok::fuzzing::ContentOf(err);
  if (!WIFEXITED(status) || WEXITSTATUS(status) >= 97) {
    std::fprintf(stderr, "the child ended with %d; its standard error:\n%s\n", status, run.errors.c_str());
    std::abort();
  }
  run.status = WEXITSTATUS(status);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zuvok;
  fuzzing::EnterScratchDirectory();
  static const bool may_chroot = [] {
    if (::geteuid() == 0) return true;
    return ::unshare(CLONE_NEWUSER) == 0;  // root of a namespace of its own
  }();
  if (!may_chroot) {
    std::fprintf(stderr, "this fuzzer shuts the program in a directory (chroot): run it as root\n");
    std::abort();
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args{"zuvok"};
  while (!input.empty() && args.size() < 13) {
    std::string_view field = fuzzing::TakeField(input);
    if (!field.empty() && static_cast<unsigned char>(field[0]) < 32) {
      args.push_back(kWords[static_cast<unsigned char>(field[0]) % std::size(kWords)] +
                     std::string(field.substr(1)));
    } else {
      args.emplace_back(field);
    }
  }

  const std::string jail = std::filesystem::current_path() / "jail";
  std::filesystem::remove_all(jail);
  std::filesystem::create_directories(jail + "/d1/d2");
  Write(jail + "/d1/zuvok.dat", kKnowledge);
  Write(jail + "/d1/dicdt.dat", kDictionary);
  Write(jail + "/d1/zaloz.dat", "");
  Write(jail + "/d1/file.txt", kText);
  const Run run = RunInJail(jail, args);
  const Request request = Understand(args);

  if (!request.understood) {
    fuzzing::Check(run.status == 2);
    fuzzing::CheckEqual(run.output, "", "output of a misuse");
    fuzzing::Check(run.errors.find("--help") != std::string::npos);
    // Nothing was done: the tree is as it was.
    size_t entries = 0;
    for (auto& entry : std::filesystem::recursive_directory_iterator(jail)) entries += !entry.is_directory();
    fuzzing::Check(entries == 4);
    fuzzing::CheckEqual(testing::ReadRaw(jail + "/d1/zuvok.dat"), kKnowledge, "zuvok.dat after a misuse");
    return 0;
  }
  fuzzing::Check(run.status != 2);
  std::string directory = "/";
  for (const std::string& next : request.directories) {
    if (Resolve(directory, next, &directory) != Node::kDirectory) {
      fuzzing::Check(run.status == 1 && run.output.empty() && !run.errors.empty());
      return 0;
    }
  }
  const bool in_d1 = directory == "/d1";
  const std::string here = jail + (directory == "/" ? "" : directory);
  switch (request.mode) {
    case Mode::kConversation:
      fuzzing::Check(run.status == 0 && run.output.starts_with("Kto ma to budi ? "));
      break;
    case Mode::kHelp:
    case Mode::kVersion:
      fuzzing::Check(run.status == 0 && !run.output.empty());
      fuzzing::CheckEqual(run.errors, "", "errors of --help or --version");
      break;
    case Mode::kInit:
      fuzzing::Check(run.status == 0 && run.output.empty());
      for (const char* name : {"/zuvok.dat", "/dicdt.dat", "/zaloz.dat"})
        fuzzing::Check(testing::FileExists(here + name));
      if (in_d1)
        fuzzing::CheckEqual(testing::ReadRaw(here + "/zuvok.dat"), kKnowledge, "zuvok.dat after --init");
      break;
    case Mode::kStats:
      if (!in_d1) {
        fuzzing::Check(run.status == 1 && run.output.empty());
        break;
      }
      fuzzing::Check(run.status == 0);
      fuzzing::CheckEqual(run.output, testing::StatsInReference(kDictionary, kKnowledge), "--stats");
      break;
    case Mode::kShow: {
      if (!in_d1) {
        fuzzing::Check(run.status == 1 && run.output.empty());
        break;
      }
      const testing::ReferenceShow show = testing::ShowInReference(kDictionary, kKnowledge, request.value);
      fuzzing::Check(run.status == show.status);
      fuzzing::CheckEqual(run.output, show.output, "--show");
      break;
    }
    case Mode::kForget: {
      if (!in_d1) {
        fuzzing::Check(run.status == 1 && run.output.empty());
        break;
      }
      const testing::ReferenceForget forget = testing::ForgetInReference(kKnowledge, request.value);
      fuzzing::Check(run.status == (forget.removed > 0 ? 0 : 1));
      fuzzing::CheckEqual(run.output, std::to_string(forget.removed) + "\n", "--forget");
      fuzzing::CheckEqual(testing::ReadRaw(here + "/zuvok.dat"), forget.knowledge,
                          "zuvok.dat after --forget");
      break;
    }
    case Mode::kLearn: {
      bool found = in_d1;
      for (const std::string& operand : request.operands) {
        found = found && (operand == "-" || Resolve(directory, operand, nullptr) == Node::kFile);
      }
      fuzzing::Check(run.status == (found ? 0 : 1));
      break;
    }
  }
  return 0;
}
