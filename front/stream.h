// The positioned character stream the parsers read.
//
// There is no token pass: matchers read characters directly. A CharStream is
// a value (the source text and an index into it), so keeping an earlier
// stream value is all that backtracking needs and no reader can disturb
// another. Positions are computed once for the whole text when the
// SourceText is built: the first character is at line 1, column 1; the
// character after a newline (byte 10) starts the next line at column 0 (only
// the first line counts from 1); every other byte, tabs included, advances
// the column by one.
//
// Lifetimes: a SourceText views the text it is given and must not outlive
// it; a CharStream must not outlive its SourceText. Neither is ever modified
// after construction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct SourcePos {
  std::int32_t line = 0;
  std::int32_t column = 0;
  bool operator==(const SourcePos&) const = default;
};

// Every expectation the matchers build for one text, kept or not: the
// furthest character the grammar reached and what it expected there. Only a
// tool that explains a parse failure keeps one; a program run does not.
struct ExpectationLog {
  bool any = false;
  std::uint32_t furthest = 0;  // the index of that character (the text's size at its end)
  // The expected texts met at `furthest`, in the order first met, each once.
  std::vector<std::string_view> expected;

  void note(std::string_view what, std::uint32_t index);
};

class SourceText {
 public:
  explicit SourceText(std::string_view text);
  explicit SourceText(const char* text) : SourceText(std::string_view(text)) {}
  // A temporary string would be gone before the streams that view it.
  explicit SourceText(std::string&&) = delete;
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

  std::string_view text() const { return text_; }
  // The position of the character at index i; for i == text().size() it is
  // where a character appended to the text would stand.
  SourcePos posAt(std::uint32_t i) const { return positions_[i]; }

  // The log that hears this text's expectations; null (none) by default.
  void setLog(ExpectationLog* log) { log_ = log; }
  ExpectationLog* log() const { return log_; }

 private:
  std::string_view text_;
  ExpectationLog* log_ = nullptr;
  std::vector<SourcePos> positions_;
};

class CharStream {
 public:
  // A stream that belongs to no text; only a placeholder in failed outcomes.
  CharStream() = default;
  CharStream(const SourceText& source, std::uint32_t index) : source_(&source), index_(index) {}

  bool empty() const { return index_ >= source_->text().size(); }
  // The first character; the stream must not be empty.
  char head() const { return source_->text()[index_]; }
  // The character `offset` places ahead, or -1 past the end of the text.
  int peek(std::uint32_t offset) const {
    std::uint64_t i = std::uint64_t{index_} + offset;
    return i < source_->text().size() ? static_cast<unsigned char>(source_->text()[i]) : -1;
  }
  // The position of the first character (the stream must not be empty for
  // this to name a character of the text).
  SourcePos pos() const { return source_->posAt(index_); }
  // The stream without its first n characters; n must not exceed size().
  CharStream drop(std::uint32_t n) const { return CharStream(*source_, index_ + n); }
  // The stream of the same text from `index` (at most the text's size).
  CharStream at(std::uint32_t index) const { return CharStream(*source_, index); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(source_->text().size()) - index_; }
  std::string_view remaining() const { return source_->text().substr(index_); }
  std::uint32_t index() const { return index_; }
  // Tells the text's log, if any, that `what` was expected here.
  void noteExpected(std::string_view what) const {
    if (ExpectationLog* log = source_->log()) log->note(what, index_);
  }

  bool operator==(const CharStream& o) const { return source_ == o.source_ && index_ == o.index_; }

 private:
  const SourceText* source_ = nullptr;
  std::uint32_t index_ = 0;
};

}  // namespace varnel
