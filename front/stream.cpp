/*
 * Builds the position table of a SourceText in one pass and keeps, in an ExpectationLog, only the
 * expectations met at the furthest index reached.
 */
#include "front/stream.h"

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
  // This extra entry is the position just past the last character, so posAt(text size) is valid;
  // an empty text gets only {1, 1}.
  positions_.push_back(p);
}

void ExpectationLog::note(std::string_view what, std::uint32_t index) {
  if (!any || index > furthest) {
    any = true;
    furthest = index;
    expected.clear();
  }
  // After the reset above, only an index equal to furthest gets past here; earlier notes are
  // dropped.
  if (index < furthest) return;
  for (std::string_view e : expected) {
    if (e == what) return;
  }
  expected.push_back(what);
}

}  // namespace varnel
