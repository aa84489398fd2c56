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

// Takes one option that chooses what is done; returns 0, or the status of
// a misuse.
int TakeMode(Request& request, Mode mode, const char* value) {
  if (request.mode != kConversation && request.mode != mode) {
    return UsageError("options '" + OptionName(request.mode) + "' and '" + OptionName(mode) +
                      "' do not go together");
  }
  if (request.mode == mode && (mode == kForget || mode == kShow)) {
    return UsageError("option '" + OptionName(mode) + "' may be given only once");
  }
  request.mode = mode;
  if (mode == kLearn && value) request.operands.emplace_back(value);
  if (mode == kForget || mode == kShow) request.value = value;
  return 0;
}

// Reads the arguments into request; returns 0, or the status of a misuse.
int Parse(int argc, char** argv, Request& request) {
  // getopt names the program by argv[0] in its messages, which are to say
  // "zuvok", however it was started.
  std::string program = "zuvok";
  std::vector<char*> args(argv, argv + argc);
  args[0] = program.data();
  args.push_back(nullptr);
  optind = 0;  // a fresh scan
  opterr = 1;
  for (;;) {
    const int code = ::getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    int status = 0;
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
      case kInit:
      case kLearn:
      case kForget:
      case kStats:
      case kShow:
      case kHelp:
      case kVersion:
        status = TakeMode(request, static_cast<Mode>(code), optarg);
        break;
      default:  // getopt has said what is wrong
        return UsageErrorReported();
    }
    if (status != 0) return status;
  }
  for (int i = optind; i < argc; ++i) request.operands.emplace_back(args[i]);  // after "--"
  for (auto [given, code] : {std::pair{request.no_learn, kNoLearn}, std::pair{request.no_edit, kNoEdit}}) {
    if (given && request.mode != kConversation) {
      return UsageError("options '" + OptionName(code) + "' and '" + OptionName(request.mode) +
                        "' do not go together");
    }
  }
  if (request.mode != kLearn && !request.operands.empty()) {
    return UsageError("unrecognized argument '" + request.operands[0] + "'");
  }
  if (request.mode == kShow && request.value.empty()) return UsageError("option '--show' needs a WORD");
  return 0;
}

// Enters each directory in turn; returns 0, or 1 after a report.
int EnterDirectories(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (::chdir(directory.c_str()) != 0) {
      ReportProblem(directory, std::strerror(errno));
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
  if (int status = EnterDirectories(request.directories); status != 0) return status;
  switch (request.mode) {
    case kConversation:
      RunConversation({.learn = !request.no_learn, .edit = !request.no_edit});
    case kHelp:
      return ShowUsage();
    case kVersion:
      return ShowVersion();
    case kInit:
      return RunInit();
    case kLearn:
      return RunLearn(request.operands);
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
