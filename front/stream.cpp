#include "front/stream.h"

#include "lang/messages.h"

namespace varnel {

SourceText::SourceText(std::string_view text) : text_(text) {
  positions_.reserve(text.size() + 1);
  SourcePos p{1, 1};
  for (char c : text) {
    positions_.push_back(p);
    if (c == '\n') {
      p = SourcePos{p.line + 1, 0};
    } else {
      p.column += 1;
    }
  }
  positions_.push_back(p);
}

std::string failString(std::string_view expected, SourcePos pos, CharStream stream) {
  std::string_view rest = stream.remaining();
  std::string out(expected);
  out += msg::kAt;
  out += std::to_string(pos.line);
  out += ':';
  out += std::to_string(pos.column);
  out += msg::kNear;
  out += rest.substr(0, EXCERPT_MAX_CHARS);
  return out;
}

}  // namespace varnel
