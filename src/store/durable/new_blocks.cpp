// The blocks of new words, put at the end of the knowledge file.
#include "store/durable/new_blocks.h"

#include "common/console.h"
#include "store/durable/file_set.h"
#include "store/durable/knowledge_rewrite.h"
#include "store/knowledge/keys.h"

namespace zuvok {

void PutBlocks(DataFile& file, std::string_view continued, std::span<const NewBlock> blocks) {
  for (const NewBlock& block : blocks) {
    // Put piece by piece: a word may be as long as a line.
    file.Put(continued);
    continued = {};
    file.Put(kKeyMark);
    file.Put(block.word);
    file.Put(kWordEnd);
    file.EndLine();
    for (std::string_view answer : block.answers) {
      file.Put(answer);
      file.EndLine();
    }
  }
}

bool AppendBlocks(const WriteLock& lock, std::span<const NewBlock> blocks,
                  std::span<const std::string_view> words) {
  if (blocks.empty()) return true;
  size_t size = 0;
  for (const NewBlock& block : blocks) {
    size += block.word.size() + kKeyLineBytes;
    for (std::string_view answer : block.answers) size += answer.size() + 1;
  }
  if (size > DataFile::kBufferSize) {
    KnowledgeFile.OpenForReading();
    if (KnowledgeFile.mode() == DataFile::Mode::kReading) {
      KnowledgeRewrite rewrite(lock, KnowledgeFile);
      PutBlocks(rewrite.FinishWalk(), {}, blocks);
      return rewrite.Commit(words);
    }
    // A file that may be written but not read can only be appended to.
  }
  if (!words.empty() && !RecordAppends(lock)) return false;
  KnowledgeFile.OpenForAppend();
  PutBlocks(KnowledgeFile, {}, blocks);
  KnowledgeFile.Sync();  // the blocks are on the disk before the dictionary names their words
  const bool stored = KnowledgeFile.Shut();
  ReportFailure(KnowledgeFile);
  if (const int error = KnowledgeFile.CutBackError(); error != 0) {
    // The record stays: the next writer takes the append back.
    ReportProblem(KnowledgeFile.name(), "the failed append could not be taken back: " + ErrorText(error));
  } else if (!stored) {
    EndRecord(lock);  // nothing of the store is left
  }
  return stored;
}

}  // namespace zuvok
