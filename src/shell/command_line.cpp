// The command line: a conversation, or one of the options.
#include "shell/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/console.h"
#include "shell/conversation.h"
#include "shell/exit_status.h"
#include "shell/forget_command.h"
#include "shell/init_command.h"
#include "shell/learn_command.h"
#include "shell/show_command.h"
#include "shell/stats_command.h"
#include "shell/usage.h"
#include "store/files/data_files_lock.h"

namespace zuvok {
namespace {

// What the command line asks for; each but the conversation is an option
// of its own.
enum Mode : int {
  kConversation = 0,
  // Above every byte, so that getopt's codes of the long options without a
  // short one are none of its own.
  kInit = 256,
  kLearn,
  kForget,
  kStats,
  kShow,
  kHelp = 'h',
  kVersion = 'V',
};
constexpr int kDirectory = 'C';
constexpr int kNoLearn = 'n';
constexpr int kNoEdit = kShow + 1;  // like the modes' codes, none of getopt's own
constexpr int kOperand = 1;         // how getopt hands out an argument that is no option, in order

// A leading '-': the arguments come in their order, whatever the
// environment, and no option is looked for in an operand.
constexpr char kShortOptions[] = "-C:nhV";
constexpr option kLongOptions[] = {
    {"directory", required_argument, nullptr, kDirectory},
    {"no-learn", no_argument, nullptr, kNoLearn},
    {"no-edit", no_argument, nullptr, kNoEdit},
    {"init", no_argument, nullptr, kInit},
    {"learn", optional_argument, nullptr, kLearn},
    {"forget", required_argument, nullptr, kForget},
    {"stats", no_argument, nullptr, kStats},
    {"show", required_argument, nullptr, kShow},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::string OptionName(int code) {
  for (const option& long_option : kLongOptions) {
    if (long_option.val == code && long_option.name) return std::string("--") + long_option.name;
  }
  return {};
}

struct Request {
  Mode mode = kConversation;
  bool no_learn = false;
  bool no_edit = false;
  std::vector<std::string> directories;  // in order, each from the one before
  std::vector<std::string> operands;     // the FILEs of --learn, --learn=FILE among them
  std::string value;                     // the SENTENCE of --forget, the WORD of --show
};

// Takes one option that chooses what is done; returns what is wrong with
// it, or nothing.
std::string TakeMode(Request& request, Mode mode, const char* value) {
  if (request.mode != kConversation && request.mode != mode) {
    return "options '" + OptionName(request.mode) + "' and '" + OptionName(mode) + "' do not go together";
  }
  if (request.mode == mode && (mode == kForget || mode == kShow)) {
    return "option '" + OptionName(mode) + "' may be given only once";
  }
  request.mode = mode;
  if (mode == kLearn && value) request.operands.emplace_back(value);
  if (mode == kForget || mode == kShow) request.value = value;
  return {};
}

// What is wrong with the request as a whole, or nothing.
std::string MisuseOf(const Request& request) {
  for (auto [given, code] : {std::pair{request.no_learn, kNoLearn}, std::pair{request.no_edit, kNoEdit}}) {
    if (given && request.mode != kConversation) {
      return "options '" + OptionName(code) + "' and '" + OptionName(request.mode) + "' do not go together";
    }
  }
  if (request.mode != kLearn && !request.operands.empty()) {
    return "unrecognized argument '" + request.operands[0] + "'";
  }
  if (request.mode == kShow && request.value.empty()) return "option '--show' needs a WORD";
  return {};
}

// Reads the arguments into request; returns 0, or the status of a misuse.
// As in GNU programs, --help and --version win over whatever else the
// command line holds, from where they stand on: only an argument before
// them that getopt does not understand is told instead.
int Parse(int argc, char** argv, Request& request) {
  // getopt names the program by argv[0] in its messages, which are to say
  // "zuvok", however it was started.
  std::string program = "zuvok";
  std::vector<char*> args(argv, argv + argc);
  args[0] = program.data();
  args.push_back(nullptr);
  optind = 0;  // a fresh scan
  opterr = 1;
  std::string misuse;  // the first one, told once the arguments are read
  for (;;) {
    const int code = ::getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case kOperand:
        request.operands.emplace_back(optarg);
        break;
      case kDirectory:
        request.directories.emplace_back(optarg);
        break;
      case kNoLearn:
        request.no_learn = true;
        break;
      case kNoEdit:
        request.no_edit = true;
        break;
      case kHelp:
      case kVersion:
        request.mode = static_cast<Mode>(code);
        return 0;
      case kInit:
      case kLearn:
      case kForget:
      case kStats:
      case kShow:
        if (std::string wrong = TakeMode(request, static_cast<Mode>(code), optarg); misuse.empty()) {
          misuse = std::move(wrong);
        }
        break;
      default:  // getopt has said what is wrong
        return UsageErrorReported();
    }
  }
  for (int i = optind; i < argc; ++i) request.operands.emplace_back(args[i]);  // after "--"
  if (misuse.empty()) misuse = MisuseOf(request);
  return misuse.empty() ? 0 : UsageError(misuse);
}

// The directory that the -C options lead to, as the user named it: each
// relative one taken from the one before; empty without -C.
std::string DirectoryAsNamed(const std::vector<std::string>& directories) {
  std::string named;
  for (const std::string& directory : directories) {
    if (named.empty() || directory.starts_with('/')) {
      named = directory;
    } else {
      if (!named.ends_with('/')) named += '/';
      named += directory;
    }
  }
  return named;
}

// Enters each directory in turn; returns 0, or 1 after a report that
// names the directory as the user did.
int EnterDirectories(const std::vector<std::string>& directories) {
  for (size_t i = 0; i < directories.size(); ++i) {
    if (::chdir(directories[i].c_str()) != 0) {
      const int error = errno;
      ReportProblem(DirectoryAsNamed({directories.begin(), directories.begin() + i + 1}),
                    std::strerror(error));
      return 1;
    }
  }
  return 0;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  OpenClosedStandardStreams();
  Request request;
  if (int status = Parse(argc, argv, request); status != 0) return status;
  // The usage and the version need no directory.
  if (request.mode == kHelp) return ShowUsage();
  if (request.mode == kVersion) return ShowVersion();
  if (int status = EnterDirectories(request.directories); status != 0) return status;
  const std::string directory = DirectoryAsNamed(request.directories);
  if (!directory.empty()) NameDataFilesDirectory(directory);
  switch (request.mode) {
    case kConversation:
      RunConversation({.learn = !request.no_learn, .edit = !request.no_edit});
    case kHelp:
    case kVersion:
      break;
    case kInit:
      return RunInit();
    case kLearn:
      return RunLearn(request.operands, directory);
    case kForget:
      return RunForget(request.value);
    case kStats:
      return RunStats();
    case kShow:
      return RunShow(request.value);
  }
  return 0;
}

}  // namespace zuvok
