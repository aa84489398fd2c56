// The lines that a learning has placed in the knowledge file and not yet
// written, by where they go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace zuvok {

// Lines placed among the knowledge file's lines: by the offset of the line
// end they follow (a place), the lines that stand there, in file order.
// The texts are the caller's, and must outlive this.
//
// A batch of piped lines places tens of thousands of answers, most of them
// the few texts of its lines, and these live until its rewrite: each text
// is kept once, the places sorted in chunks of a few hundred lines, and a
// line there is the number of its text.
class InsertedLines {
  struct Chunk;

 public:
  // The lines at one place, in file order.
  class Lines {
   public:
    class iterator {
     public:
      iterator(const std::string_view* texts, const uint32_t* at) : texts_(texts), at_(at) {}
      std::string_view operator*() const { return texts_[*at_]; }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      bool operator==(const iterator&) const = default;

     private:
      const std::string_view* texts_;
      const uint32_t* at_;
    };

    Lines() = default;
    Lines(const std::string_view* texts, std::span<const uint32_t> numbers)
        : texts_(texts), numbers_(numbers) {}
    size_t size() const { return numbers_.size(); }
    std::string_view operator[](size_t i) const { return texts_[numbers_[i]]; }
    iterator begin() const { return {texts_, numbers_.data()}; }
    iterator end() const { return {texts_, numbers_.data() + numbers_.size()}; }

   private:
    const std::string_view* texts_ = nullptr;
    std::span<const uint32_t> numbers_;
  };

  // A place and the lines there.
  struct Place {
    uint64_t offset = 0;
    Lines lines;
  };

  // The places in file order.
  class const_iterator {
   public:
    Place operator*() const;
    const_iterator& operator++();
    bool operator==(const const_iterator&) const = default;

   private:
    friend class InsertedLines;
    const_iterator(const InsertedLines& owner, size_t chunk, size_t at)
        : owner_(&owner), chunk_(chunk), at_(at) {}

    const InsertedLines* owner_;
    size_t chunk_;
    size_t at_;  // the place within the chunk
  };

  InsertedLines() = default;
  // For tests: each place's lines, in file order.
  InsertedLines(std::initializer_list<std::pair<uint64_t, std::vector<std::string_view>>> places);

  // Puts line right after the line that ends at offset, in front of the
  // lines put there before.
  void PlaceFirst(uint64_t offset, std::string_view line);

  bool empty() const { return chunks_.empty(); }
  // How many places hold lines.
  size_t places() const { return places_; }

  const_iterator begin() const { return {*this, 0, 0}; }
  const_iterator end() const { return {*this, chunks_.size(), 0}; }
  // The first place at or after offset.
  const_iterator lower_bound(uint64_t offset) const;

 private:
  // Places sorted by offset, each with the index just past its lines, and
  // the lines, the numbers of their texts.
  struct Chunk {
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> ends;
    std::vector<uint32_t> lines;
  };

  // The chunk that offset belongs in: the last whose first place is not
  // after it, or the first.
  size_t ChunkFor(uint64_t offset) const;
  void Split(size_t chunk);

  std::vector<std::string_view> texts_;
  std::vector<Chunk> chunks_;
  size_t places_ = 0;
};

}  // namespace zuvok
