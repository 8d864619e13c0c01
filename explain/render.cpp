#include <algorithm>
#include <string>

#include "explain/explain.h"
#include "explain/wording.h"

namespace varnel::explain {
namespace {

// The widest output line the human form aims at.
constexpr std::size_t kWidth = 80;

struct Style {
  bool on;
  std::string wrap(const char* code, std::string_view s) const {
    if (!on) return std::string(s);
    return std::string("\x1b[") + code + "m" + std::string(s) + "\x1b[0m";
  }
  std::string bold(std::string_view s) const { return wrap("1", s); }
  std::string error(std::string_view s) const { return wrap("1;31", s); }
  std::string warning(std::string_view s) const { return wrap("1;35", s); }
  std::string note(std::string_view s) const { return wrap("1;36", s); }
  std::string help(std::string_view s) const { return wrap("1;32", s); }
  std::string caret(std::string_view s) const { return wrap("1;32", s); }
};

std::string location(std::string_view file, const Position& p) {
  return std::string(file) + ":" + std::to_string(p.line) + ":" + std::to_string(p.column);
}

// The source line of `span` with a caret and underline below it:
//     3 | let y = flag + 1 in
//       |         ^~~~
// A line too long for the width is shown as a window around the span, with
// "..." where it was cut; tabs keep their place in the underline.
std::string excerpt(std::string_view text, const Span& span, const Style& style) {
  const std::size_t lineBegin = span.begin.offset - (span.begin.column - 1);
  std::size_t lineEnd = text.find('\n', lineBegin);
  if (lineEnd == std::string_view::npos) lineEnd = text.size();
  std::string_view line = text.substr(lineBegin, lineEnd - lineBegin);
  std::size_t from = span.begin.offset - lineBegin;
  std::size_t to =
      std::min<std::size_t>(std::max<std::size_t>(span.end.offset, span.begin.offset + 1) - lineBegin, line.size() + 1);
  const std::string number = std::to_string(span.begin.line);
  std::string gutter(number.size() + 1, ' ');
  gutter += " | ";
  const std::size_t room = kWidth - gutter.size();
  std::string prefix, suffix;
  if (line.size() > room) {
    // Keep the span's start a third of the way in.
    std::size_t start = from > room / 3 ? from - room / 3 : 0;
    if (start > 0) prefix = "...";
    std::size_t len = room - prefix.size() - 3;
    if (start + len >= line.size()) {
      len = line.size() - start;
    } else {
      suffix = "...";
    }
    line = line.substr(start, len);
    from -= start;
    to = std::min(to - start, line.size() + 1);
    from += prefix.size();
    to += prefix.size();
  }
  std::string shown = prefix + std::string(line) + suffix;
  // Marks go under characters, not bytes: the continuation bytes of a
  // UTF-8 sequence take no column of their own.
  auto continuation = [&](std::size_t i) {
    return i < shown.size() && (static_cast<unsigned char>(shown[i]) & 0xC0u) == 0x80u;
  };
  std::string marks;
  for (std::size_t i = 0; i < from; ++i) {
    if (!continuation(i)) marks += i < shown.size() && shown[i] == '\t' ? '\t' : ' ';
  }
  marks += '^';
  for (std::size_t i = from + 1; i < to; ++i) {
    if (!continuation(i)) marks += '~';
  }
  std::string out(1, ' ');
  out += style.bold(number);
  out += " | " + shown + "\n";
  out += gutter + style.caret(marks) + "\n";
  return out;
}

// `message` laid out after a prefix `prefixWidth` columns wide: lines break
// at blanks before the width, and each line after the first starts with
// `indent` blanks. Lines the message already has are kept (with their
// leading blanks, which align side-by-side text); a word, or a piece of code
// between backticks, is never cut, even when longer than a line.
std::string layOut(std::string_view message, std::size_t prefixWidth, std::size_t indent) {
  std::string out;
  std::size_t column = prefixWidth;
  bool firstLine = true;
  while (true) {
    const std::size_t newline = message.find('\n');
    std::string_view line = message.substr(0, newline);
    if (!firstLine) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    }
    std::size_t lead = 0;
    while (lead < line.size() && line[lead] == ' ') ++lead;
    out.append(line.substr(0, lead));
    column += lead;
    bool firstWord = true;
    for (std::size_t i = lead; i < line.size();) {
      // A word ends at a blank outside backticks: quoted code is never
      // broken across lines.
      std::size_t end = i;
      bool quoted = false;
      while (end < line.size() && (quoted || line[end] != ' ')) {
        if (line[end] == '`') quoted = !quoted;
        ++end;
      }
      std::string_view word = line.substr(i, end - i);
      if (!firstWord && column + 1 + word.size() > kWidth) {
        out += '\n';
        out.append(indent, ' ');
        column = indent;
      } else if (!firstWord) {
        out += ' ';
        column += 1;
      }
      out.append(word);
      column += word.size();
      firstWord = false;
      i = end;
      while (i < line.size() && line[i] == ' ') ++i;
    }
    if (newline == std::string_view::npos) break;
    message.remove_prefix(newline + 1);
    firstLine = false;
  }
  return out;
}

// Indentation of the lines a message continues on: under the message of a
// "note:" or "help:" without a place, else a little in from the margin.
constexpr std::size_t kPlainIndent = 6;
constexpr std::size_t kPlacedIndent = 4;
// Indentation of the names table's continuation lines when its types'
// column is too far right to leave room.
constexpr std::size_t kContinuationIndent = 8;

// "FILE:LINE:COL: KIND: message", the message laid out to the width.
std::string placedLine(std::string_view file, const Position& p, const char* kind, std::string_view message,
                       const Style& style, std::string (Style::*paint)(std::string_view) const) {
  const std::string place = location(file, p) + ":";
  const std::size_t width = place.size() + 1 + std::string_view(kind).size() + 1;
  return style.bold(place) + " " + (style.*paint)(kind) + " " + layOut(message, width, kPlacedIndent) + "\n";
}

std::string plainLine(const char* kind, std::string_view message, const Style& style,
                      std::string (Style::*paint)(std::string_view) const) {
  const std::size_t width = std::string_view(kind).size() + 1;
  return (style.*paint)(kind) + " " + layOut(message, width, kPlainIndent) + "\n";
}

std::string noteLines(std::string_view file, std::string_view text, const Note& n, const Style& style,
                      bool withExcerpt) {
  if (!n.span) return plainLine("note:", n.message, style, &Style::note);
  std::string out = placedLine(file, n.span->begin, "note:", n.message, style, &Style::note);
  if (withExcerpt) out += excerpt(text, *n.span, style);
  return out;
}

// A diagnostic: its placed line, the source excerpt, its notes (with their
// own excerpt when on another line) and its help.
std::string diagnosticLines(std::string_view file, std::string_view text, const Diagnostic& d, const char* kind,
                            const Style& style, std::string (Style::*paint)(std::string_view) const) {
  std::string out = placedLine(file, d.span.begin, kind, d.message, style, paint);
  out += excerpt(text, d.span, style);
  for (const Note& n : d.notes)
    out += noteLines(file, text, n, style, n.span && n.span->begin.line != d.span.begin.line);
  for (const std::string& h : d.help) out += plainLine("help:", h, style, &Style::help);
  return out;
}

std::string effectText(const NameFact& n) {
  if (n.writesPublic.empty()) return "";
  for (std::size_t i = 0; i < n.writesPublic.size(); ++i) {
    if (n.writesPublic[i]) return wording::writesAfter(i + 1);
  }
  return wording::kWritesNothing;
}

// The length of the well-formed UTF-8 sequence at the start of s, or 0.
std::size_t utf8Length(std::string_view s) {
  auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  auto continuation = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
    return continuation(1) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned second = byte(1);
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
    return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}


void jsonPosition(std::string& out, const Position& p) {
  out += "{\"offset\":" + std::to_string(p.offset) + ",\"line\":" + std::to_string(p.line) +
         ",\"column\":" + std::to_string(p.column) + "}";
}

void jsonSpan(std::string& out, const std::optional<Span>& s) {
  if (!s) {
    out += "null";
    return;
  }
  out += "{\"start\":";
  jsonPosition(out, s->begin);
  out += ",\"end\":";
  jsonPosition(out, s->end);
  out += "}";
}

void jsonDiagnostic(std::string& out, const Diagnostic& d, const char* severity) {
  out += "{\"severity\":";
  jsonString(out, severity);
  out += ",\"message\":";
  jsonString(out, d.message);
  out += ",\"span\":";
  jsonSpan(out, d.span);
  out += ",\"notes\":[";
  for (std::size_t i = 0; i < d.notes.size(); ++i) {
    if (i > 0) out += ",";
    out += "{\"message\":";
    jsonString(out, d.notes[i].message);
    out += ",\"span\":";
    jsonSpan(out, d.notes[i].span);
    out += "}";
  }
  out += "],\"help\":[";
  for (std::size_t i = 0; i < d.help.size(); ++i) {
    if (i > 0) out += ",";
    jsonString(out, d.help[i]);
  }
  out += "]}";
}

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::Accepted:
      return "accepted";
    case Verdict::ParseError:
      return "parse error";
    case Verdict::TypeError:
      return "type error";
    case Verdict::InternalFailure:
      return "internal failure";
  }
  return "";
}

// The table of names, one entry per name: place, name, " : " and type, then
// a remark in parentheses. An entry that does not fit the width goes on
// over continuation lines that all start at the same column (the types'
// column, or a fixed indent when that is past the middle), breaking at
// blanks; a word longer than a line stands alone on its line.
std::string namesTable(const std::vector<NameFact>& names, std::string_view file) {
  std::size_t placeWidth = 0, nameWidth = 0;
  for (const NameFact& n : names) {
    placeWidth = std::max(placeWidth, location(file, n.span.begin).size());
    nameWidth = std::max(nameWidth, n.name.size());
  }
  const std::size_t typeColumn = placeWidth + 2 + nameWidth + 3;
  const std::size_t indent = typeColumn <= kWidth / 2 ? typeColumn : kContinuationIndent;
  std::string out = "\n";
  for (const NameFact& n : names) {
    const std::string place = location(file, n.span.begin);
    std::string entry = place + std::string(placeWidth - place.size() + 2, ' ') + n.name +
                        std::string(nameWidth - n.name.size(), ' ') + " : ";
    entry += layOut(n.type, entry.size(), indent);
    const std::string remark = wording::nameRemark(n.parameter, effectText(n));
    if (!remark.empty()) {
      const std::size_t lineStart = entry.rfind('\n') == std::string::npos ? 0 : entry.rfind('\n') + 1;
      if (entry.size() - lineStart + 2 + remark.size() <= kWidth) {
        entry += "  " + remark;
      } else {
        entry += '\n';
        entry.append(indent, ' ');
        entry += layOut(remark, indent, indent);
      }
    }
    out += entry + "\n";
  }
  return out;
}

}  // namespace

// A JSON string holding the bytes of s. Program text is bytes, not
// necessarily UTF-8: well-formed UTF-8 passes through, and every other
// byte B of 0x80 or more is written as the lone surrogate U+DC00 + B (the
// convention of Python's "surrogateescape"), so the bytes can be recovered
// exactly.
void jsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      if (const std::size_t n = utf8Length(s.substr(i)); n > 0) {
        out.append(s.substr(i, n));
        i += n;
      } else {
        out += "\\udc";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

const char* kindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::UnboundName:
      return "unbound-name";
    case ProblemKind::ExpectedHere:
      return "expected";
    case ProblemKind::ExpectedPlain:
      return "expected-plain";
    case ProblemKind::ExpectedEof:
      return "expected-eof";
    case ProblemKind::StrayCharacter:
      return "stray-character";
    case ProblemKind::TextEnded:
      return "text-ended";
    case ProblemKind::InvalidType:
      return "invalid-type";
    case ProblemKind::ApplyNonFunction:
      return "apply-non-function";
    case ProblemKind::BadArgument:
      return "bad-argument";
    case ProblemKind::ConditionNotBool:
      return "condition-not-bool";
    case ProblemKind::BranchesDiffer:
      return "branches-differ";
    case ProblemKind::DerefNonRef:
      return "deref-non-ref";
    case ProblemKind::AssignNonRef:
      return "assign-non-ref";
    case ProblemKind::AssignIncompatible:
      return "assign-incompatible";
    case ProblemKind::CannotCoerce:
      return "cannot-coerce";
    case ProblemKind::SecretBranchWrites:
      return "secret-branch-writes";
    case ProblemKind::SecretBranchChooses:
      return "secret-branch-chooses";
    case ProblemKind::ArithOperands:
      return "arith-operands";
    case ProblemKind::OrderOperands:
      return "order-operands";
    case ProblemKind::EqualityMismatch:
      return "equality-mismatch";
    case ProblemKind::FunctionsIncomparable:
      return "functions-incomparable";
    case ProblemKind::CannotReveal:
      return "cannot-reveal";
    case ProblemKind::SecretRefs:
      return "secret-refs";
  }
  return "";
}

std::string renderText(const Explanation& e, std::string_view file, std::string_view text, const bool colour) {
  const Style style{colour};
  text = text.substr(0, e.usedBytes);
  std::string out;
  // The report, then one blank line (a report whose excerpt ended in a
  // newline already ends in one).
  if (e.report) {
    out += *e.report;
    if (!out.ends_with("\n\n")) out += "\n";
  }
  if (e.diagnostic) {
    out += diagnosticLines(file, text, *e.diagnostic, "error:", style, &Style::error);
  } else if (e.type) {
    out += style.bold(std::string(file) + ":") + " " +
           layOut(wording::acceptedType(*e.type), file.size() + 2, kPlacedIndent) + "\n";
  }
  for (const Diagnostic& d : e.warnings) out += diagnosticLines(file, text, d, "warning:", style, &Style::warning);
  if (e.truncated) out += plainLine("note:", wording::truncated(e.usedBytes), style, &Style::note);
  // The names table: for accepted programs, and for results refused only
  // because they are private, where it shows which names carry the secret.
  if (!e.names.empty() && e.type) out += namesTable(e.names, file);
  return out;
}

std::string renderJson(const Explanation& e, std::string_view file) {
  std::string out = "{\"file\":";
  jsonString(out, file);
  out += ",\"accepted\":";
  out += e.verdict == Verdict::Accepted ? "true" : "false";
  out += ",\"verdict\":";
  jsonString(out, verdictName(e.verdict));
  out += ",\"report\":";
  if (e.report) {
    jsonString(out, *e.report);
  } else {
    out += "null";
  }
  out += ",\"type\":";
  if (e.type) {
    jsonString(out, *e.type);
  } else {
    out += "null";
  }
  out += ",\"kind\":";
  if (e.problem) {
    jsonString(out, kindName(*e.problem));
  } else {
    out += "null";
  }
  out += ",\"truncated\":";
  out += e.truncated ? "true" : "false";
  out += ",\"truncationNote\":";
  if (e.truncated) {
    jsonString(out, wording::truncated(e.usedBytes));
  } else {
    out += "null";
  }
  out += ",\"diagnostic\":";
  if (e.diagnostic) {
    jsonDiagnostic(out, *e.diagnostic, "error");
  } else {
    out += "null";
  }
  out += ",\"warnings\":[";
  for (std::size_t i = 0; i < e.warnings.size(); ++i) {
    if (i > 0) out += ",";
    jsonDiagnostic(out, e.warnings[i], "warning");
  }
  out += "]";
  out += ",\"names\":[";
  for (std::size_t i = 0; i < e.names.size(); ++i) {
    const NameFact& n = e.names[i];
    if (i > 0) out += ",";
    out += "{\"name\":";
    jsonString(out, n.name);
    out += ",\"binder\":";
    out += n.parameter ? "\"parameter\"" : "\"let\"";
    out += ",\"span\":";
    jsonSpan(out, n.span);
    out += ",\"type\":";
    jsonString(out, n.type);
    out += ",\"writesPublic\":[";
    for (std::size_t k = 0; k < n.writesPublic.size(); ++k) {
      if (k > 0) out += ",";
      out += n.writesPublic[k] ? "true" : "false";
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

}  // namespace varnel::explain
