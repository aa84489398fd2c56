// Rewriting the knowledge file: a copy of it with lines inserted and left
// out, put in its place in one rename or dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/line_reader.h"
#include "store/files/copy_writer.h"
#include "store/files/data_file.h"
#include "store/files/data_files_lock.h"

namespace zuvok {

// Opens KnowledgeFile for reading, as the source of a rewrite. Returns
// whether it is open; a failure other than a missing file is reported on
// standard error.
bool OpenKnowledgeFile();

// One rewrite of the knowledge file, held by its caller from the start to
// Commit or Rollback, as a lock file is: the copy it writes is its own, and
// can replace only the file it was made from, and only through Commit. Its
// caller walks the source through it line by line and says which lines to
// leave out and what to insert; every other byte is copied as it stands,
// except that a line with a CR, or a last line without LF, is written as
// its text and an LF. Only the holder of the write lock rewrites.
class KnowledgeRewrite {
 public:
  // Starts the rewrite of the knowledge file that source has open for
  // reading (from its first byte) into a new copy of the rewrite's own: a
  // file without a name (or, where the file system has none, one of a new
  // name) beside "zuvok.dat", or, where that is a link, beside the file
  // that the link leads to. A copy that cannot be made is reported on
  // standard error, and Commit then replaces nothing. source is the
  // rewrite's to read and to shut until it ends.
  KnowledgeRewrite(const WriteLock& lock, DataFile& source);
  // Rolls back a rewrite that was neither committed nor rolled back.
  ~KnowledgeRewrite();
  KnowledgeRewrite(const KnowledgeRewrite&) = delete;
  KnowledgeRewrite& operator=(const KnowledgeRewrite&) = delete;

  // The walk. NextLine hands out the next line of the knowledge file, the
  // lines before it copied or left out as the caller said. With a needle,
  // lines that hold neither the needle nor a CR may be passed over: they are
  // copied as they are. The text of the line stays valid until the next
  // call of NextLine.
  const Line& NextLine(std::string_view needle = {});
  const Line& NextLine(std::span<const std::string_view> needles);
  // Or with the answer lines that LineReader passes over, and the lines that
  // sieve does not want, copied as they are.
  const Line& NextLine(PassAnswers pass, const LineSieve* sieve = nullptr);
  bool AtEnd();
  // Leaves the line handed out last out of the copy.
  void DropLine();
  // Inserts text as a line after the line handed out last, after what was
  // inserted there before.
  void InsertAfterLine(std::string_view text);
  // Inserts text as a line at offset of the knowledge file, the end of a
  // line, at or after every place given before. The text must stay as it
  // is until the end of the walk. A rewrite that walks no lines may be
  // given its insertions so; it walks none after them.
  void InsertAt(uint64_t offset, std::string_view text);
  // Ends the walk: the rest of the knowledge file is copied (all of it when
  // no line was handed out). Returns the copy, open for writing at its end,
  // where new blocks may be put.
  DataFile& FinishWalk();

  // Puts the copy in place of the knowledge file, with that file's
  // permission bits, owner and group, in one rename: the knowledge file is
  // complete at every instant, and a link to it stays a link. A copy that
  // may be incomplete (the walk did not reach the end of the file without a
  // read error, a write of the copy failed) or a knowledge file that another
  // program replaced meanwhile is not put in place, and the old file stays
  // as it was. Either way the source ends closed and no copy is left.
  // Returns whether the copy was put in place; a failure is reported on
  // standard error. words are the new words whose dictionary entries the
  // caller appends (AddWords) once the copy is in place: the store is
  // recorded (RecordRewrite) so that a crash leaves the line whole or absent.
  bool Commit(std::span<const std::string_view> words = {});
  // Drops the copy and ends as Commit does, with the old file in place.
  void Rollback();

 private:
  void KeepLine();
  void ReadOnTo(uint64_t offset);
  const Line& HandOut(const Line& line);
  bool SourceReadWhole() const;
  bool Publish();
  void ReportCopyFailure() const;
  void End();

  // The path that the copy replaces: "zuvok.dat" itself, or the file that
  // it links to.
  std::string target_;
  // The directory of the target, where the copy is made.
  std::string directory_;
  // The name under which a failure of the copy is reported: the file whose
  // new version could not be written, "zuvok.dat" or the file that it links
  // to, as the copy's own name is new every time.
  std::string label_;
  bool named_ = false;     // the copy has a name, which it must not keep
  uint64_t copy_end_ = 0;  // the offset of the source up to which it is copied
  const WriteLock& lock_;
  DataFile& source_;
  DataFile copy_file_;
  CopyWriter copy_;
  const Line* line_ = nullptr;  // handed out last, and not yet copied or left out
  bool walked_ = false;
  bool ended_ = false;
};

}  // namespace zuvok
