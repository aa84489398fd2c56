// The streaming lookup, scan and copy against the simple versions in
// support/reference, on generated files full of awkward bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/debug_flags.h"
#include "common/random.h"
#include "store/dictionary.h"
#include "store/file_set.h"
#include "store/learning.h"
#include "store/reply.h"
#include "support/capture.h"
#include "support/reference.h"
#include "support/scratch.h"

namespace zuvok {
namespace {

using testing::ReadRaw;
using testing::ScratchDir;
using testing::StdoutCapture;
using testing::WriteRaw;

// Each word but the empty one is also a piece of the generated files, so lookups can hit as well
// as miss. Several hold the format's own marks inside the word, where a search that splits at the
// first mark would go astray.
const std::vector<std::string> kWords = {"pes", "-pes", "ahoj", "p:s", "ne*m", ""};

// A file of lines made of markers, line-end bytes, words and filler, with
// now and then a line longer than the read-ahead buffer.
std::string AwkwardFile(std::mt19937& random, size_t lines, bool long_lines) {
  // Pieces are joined without separators, so "*", "pes" and ":" in a row form the same key as the
  // ready-made "*pes:". The NUL needs the counted constructor, since a plain literal would end at
  // it and give an empty string. "-pes\n" carries its own LF, so one round of the loop can yield
  // two lines.
  static const std::vector<std::string> kPieces = {
      "*",    "-",   ":",    " ", "  ",  "\r", std::string(1, '\0'), "\x1a", "\xff", "pes",   "-pes",
      "ahoj", "p:s", "ne*m", "1", "$1F", "-3", "2147483648",         "abc",  "x",    "*pes:", "-pes\n",
      "pes:2"};
  std::string file;
  for (size_t i = 0; i < lines; ++i) {
    // Zero to five pieces; with zero, the line is often nothing but its line end.
    size_t pieces = random() % 6;
    for (size_t k = 0; k < pieces; ++k) file += kPieces[random() % kPieces.size()];
    // The filler runs from half a buffer to just under one and a half, so some lines cannot fit in
    // a single read. At one line in 300, a file of 3000 lines gets about ten.
    if (long_lines && random() % 300 == 0)
      file += std::string(DataFile::kBufferSize / 2 + random() % DataFile::kBufferSize, "ab-*"[random() % 2]);
    switch (random() % 8) {
      case 0:
        file += "\r\n";
        break;
      // Only the last line may go without LF; any earlier one falls through and gets it.
      case 1:
        if (i + 1 == lines) break;
        [[fallthrough]];
      default:
        file += "\n";
    }
  }
  return file;
}

struct FileCase {
  std::string bytes;
  std::string label;
};

std::vector<FileCase> GeneratedFiles() {
  std::vector<FileCase> files;
  // The fixed seed gives every test the same files, so a label in a failure message names the same
  // bytes on the next run.
  std::mt19937 random(20261221);
  // From 0 to 29 lines, so an empty file can be among them.
  for (int i = 0; i < 150; ++i)
    files.push_back({AwkwardFile(random, random() % 30, false), "small file " + std::to_string(i)});
  for (int i = 0; i < 6; ++i)
    files.push_back({AwkwardFile(random, 3000, true), "large file " + std::to_string(i)});
  return files;
}

class FastPathTest : public ::testing::Test {
 protected:
  void SetUp() override { BindDataFiles(); }
  ScratchDir dir_;
};

TEST_F(FastPathTest, LookupAgreesWithTheSimpleVersion) {
  for (const FileCase& file : GeneratedFiles()) {
    WriteRaw("dicdt.dat", file.bytes);
    for (const std::string& word : kWords) {
      testing::ReferenceLookup expected = testing::LookupInReference(file.bytes, word);
      for (bool trace : {false, true}) {
        DebugEnabled = trace;
        StdoutCapture out;
        ASSERT_EQ(LookupWordKind(word), expected.result) << file.label << ", word " << word;
        ASSERT_EQ(out.Text(), trace ? expected.trace : "") << file.label << ", word " << word;
        ASSERT_EQ(CurrentWord, expected.last_word) << file.label;
        ASSERT_EQ(CurrentKind, expected.last_kind) << file.label;
      }
    }
  }
}

TEST_F(FastPathTest, ScanAgreesWithTheSimpleVersion) {
  std::mt19937 states(7);
  for (const FileCase& file : GeneratedFiles()) {
    WriteRaw("zuvok.dat", file.bytes);
    for (const std::string& word : kWords) {
      // A reply depends on the random state, so each word is tried from eight states, each given
      // to both versions.
      for (int round = 0; round < 8; ++round) {
        uint32_t state = states();
        testing::ReferenceScan expected = testing::ScanInReference(file.bytes, word, state);
        SetRandomStateForTest(state);
        StdoutCapture out;
        SpeakReply(word);
        ASSERT_EQ(out.Text(), expected.output) << file.label << ", word " << word << ", state " << state;
        // Equal output could hide an extra or missing random draw; the state left behind shows it.
        ASSERT_EQ(RandomStateForTest(), expected.state)
            << file.label << ", word " << word << ", state " << state;
      }
    }
  }
}

// Two full buffers: a CR late in the first, a key with a CR inside it early
// in the second. What the scan knows of one buffer's CRs must not carry
// over to the next.
TEST_F(FastPathTest, ScanForgetsTheCRsOfTheLastBuffer) {
  std::string file;
  while (file.size() < DataFile::kBufferSize - 64) file += "-vypln vypln\n";
  // A filler line has 13 bytes, so the first loop stops 52 to 64 bytes short of the buffer's end,
  // and this CR still falls in the first buffer.
  file += "-a\r\n";
  while (file.size() < DataFile::kBufferSize + 100) file += "-vypln vypln\n";
  // This key starts 100 to 112 bytes into the second buffer.
  file += "*pe\rs:\n-odpoved\n";
  while (file.size() < 3 * DataFile::kBufferSize) file += "-vypln vypln\n";
  WriteRaw("zuvok.dat", file);
  for (uint32_t state : {0u, 1u, 2u, 3u, 4u, 5u}) {
    testing::ReferenceScan expected = testing::ScanInReference(file, "pes", state);
    SetRandomStateForTest(state);
    StdoutCapture out;
    SpeakReply("pes");
    ASSERT_EQ(out.Text(), expected.output) << "state " << state;
    ASSERT_EQ(RandomStateForTest(), expected.state) << "state " << state;
  }
}

TEST_F(FastPathTest, CopyAgreesWithTheSimpleVersion) {
  DebugEnabled = true;
  for (const FileCase& file : GeneratedFiles()) {
    for (const std::string& word : kWords) {
      std::string sentence = "veta s " + word + " *:-";
      testing::ReferenceCopy expected = testing::CopyInReference(file.bytes, sentence, word);
      // Written anew for each word, because the insertion changes the file while the expected copy
      // is worked out from the original bytes.
      WriteRaw("zuvok.dat", file.bytes);
      StdoutCapture out;
      InsertAnswer(sentence, word);
      ASSERT_EQ(ReadRaw("zuvok.dat"), expected.copy) << file.label << ", word " << word;
      ASSERT_EQ(out.Text(), expected.trace) << file.label << ", word " << word;
    }
  }
}

}  // namespace
}  // namespace zuvok
