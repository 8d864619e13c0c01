#include "explain/explain.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "check/check.h"
#include "explain/wording.h"
#include "front/front.h"
#include "lang/messages.h"
#include "pipeline/limits.h"
#include "pipeline/verdict.h"

namespace varnel::explain {
namespace {

namespace w = wording;

// The node t is, once its kind says so.
template <class T>
const T& as(const Term& t) {
  return static_cast<const T&>(t);
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Byte offsets to editor positions.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::uint32_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }
  Position at(std::uint32_t offset) const {
    offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text_.size()));
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const auto line = static_cast<std::uint32_t>(it - starts_.begin());
    return Position{offset, line, offset - starts_[line - 1] + 1};
  }
  Span span(std::uint32_t begin, std::uint32_t end) const { return Span{at(begin), at(std::max(begin, end))}; }
  Span span(SourceSpan s) const { return span(s.begin, s.end); }
  // The offset of the interpreter's position line:column (the first line
  // counts columns from 1, the others from 0).
  std::optional<std::uint32_t> fromReported(std::uint32_t line, std::uint32_t column) const {
    if (line < 1 || line > starts_.size()) return std::nullopt;
    std::uint32_t offset = starts_[line - 1] + column - (line == 1 ? 1 : 0);
    if (offset > text_.size()) return std::nullopt;
    return offset;
  }

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;
};

// What the checker said while it walked.
class Record final : public CheckObserver {
 public:
  void typed(const Term& term, const TypeAndWrites& result) override { results[&term] = result; }
  void bound(VarId var, const TyconPtr& type) override {
    if (!binders.count(var)) order.push_back(var);
    binders[var] = type;
  }
  void failedAt(const Term& term) override { failed = &term; }

  std::unordered_map<const Term*, TypeAndWrites> results;
  std::unordered_map<VarId, TyconPtr> binders;
  std::vector<VarId> order;
  const Term* failed = nullptr;
};

bool privateInside(const Tycon& t) {
  for (const Tycon* cur = &t;;) {
    if (cur->label == Label::Private) return true;
    const TyRef* ref = std::get_if<TyRef>(&cur->shape);
    if (ref == nullptr) return false;
    cur = ref->element.get();
  }
}

// The explanation of one judged text.
class Explainer {
 public:
  Explainer(std::string_view text, const SourceMap& map, const Record& record, const ParsedProgram& parsed)
      : text_(text), lines_(text), map_(map), record_(record), parsed_(parsed) {
    if (parsed.ok) index(*parsed.term);
  }

  Diagnostic parseError(std::string_view message) const;
  Diagnostic typeError(std::string_view message) const;
  Diagnostic internalFailure(std::string_view description) const;
  std::vector<NameFact> names() const;

 private:
  // --- the tree ----------------------------------------------------------

  void index(const Term& root) {
    std::vector<const Term*> pending{&root};
    while (!pending.empty()) {
      const Term* t = pending.back();
      pending.pop_back();
      if (t->kind == TermKind::Let) lets_[as<Let>(*t).var] = &as<Let>(*t);
      if (t->kind == TermKind::Lambda) lambdas_[as<Lambda>(*t).param] = &as<Lambda>(*t);
      for (const Term* c : childrenOf(*t)) pending.push_back(c);
    }
  }

  // The checker's type for t (a `let` has its body's).
  const TyconPtr* typeOf(const Term* t) const {
    while (t->kind == TermKind::Let) t = as<Let>(*t).body.get();
    auto it = record_.results.find(t);
    return it == record_.results.end() ? nullptr : &it->second.type;
  }
  std::string typeText(const Term* t) const {
    const TyconPtr* type = typeOf(t);
    return type == nullptr ? std::string("?") : tyconToString(**type);
  }
  // Whether evaluating t may write a public reference.
  bool writesPublic(const Term* t) const {
    std::vector<const Term*> pending{t};
    while (!pending.empty()) {
      const Term* cur = pending.back();
      pending.pop_back();
      if (cur->kind == TermKind::Let) {
        pending.push_back(as<Let>(*cur).bound.get());
        pending.push_back(as<Let>(*cur).body.get());
        continue;
      }
      auto it = record_.results.find(cur);
      if (it != record_.results.end() && it->second.writes == Label::Public) return true;
    }
    return false;
  }

  std::optional<Span> spanOf(const Term* t) const {
    auto it = map_.terms.find(t);
    if (it == map_.terms.end()) return std::nullopt;
    return lines_.span(it->second);
  }
  Span spanOrStart(const Term* t) const { return spanOf(t).value_or(lines_.span(0, 0)); }
  // The text of t, shortened to one line of at most 40 bytes.
  std::string textOf(const Term* t) const {
    auto it = map_.terms.find(t);
    if (it == map_.terms.end()) return "?";
    std::string_view s = text_.substr(it->second.begin, it->second.end - it->second.begin);
    std::size_t cut = std::min<std::size_t>(s.find('\n'), 40);
    if (cut < s.size()) return std::string(s.substr(0, cut)) + "...";
    return std::string(s);
  }
  // The `if` keyword of an `if` term.
  std::optional<Span> ifKeyword(const Term* t) const {
    auto it = map_.terms.find(t);
    if (it == map_.terms.end()) return std::nullopt;
    return lines_.span(it->second.begin, it->second.begin + 2);
  }
  std::optional<Span> binderSpan(VarId v) const {
    auto it = map_.binders.find(v);
    if (it == map_.binders.end()) return std::nullopt;
    return lines_.span(it->second.span);
  }
  // The function a call reaches when the text says which: a literal or a
  // name bound by `let` to one.
  const Lambda* calleeOf(const App& app) const {
    const Term* f = app.function.get();
    for (int hops = 0; hops < 64; ++hops) {
      if (f->kind == TermKind::Lambda) return &as<Lambda>(*f);
      if (f->kind != TermKind::Var) return nullptr;
      auto it = lets_.find(as<Var>(*f).id);
      if (it == lets_.end()) return nullptr;
      f = it->second->bound.get();
    }
    return nullptr;
  }

  // --- the explanations ----------------------------------------------------

  Diagnostic unboundName(std::string_view message) const;
  const Term* innermostWriter(const Term* t) const;
  void explainWrites(Diagnostic& d, const If& branch) const;
  void explainReveal(Diagnostic& d) const;
  std::optional<Span> typeSpan(const Term* t) const {
    auto it = map_.types.find(t);
    if (it == map_.types.end()) return std::nullopt;
    return lines_.span(it->second);
  }

  std::string_view text_;
  Lines lines_;
  const SourceMap& map_;
  const Record& record_;
  const ParsedProgram& parsed_;
  std::unordered_map<VarId, const Let*> lets_;
  std::unordered_map<VarId, const Lambda*> lambdas_;
};

// --- parse errors --------------------------------------------------------------

// The token at offset p, as a reader would name it.
std::string_view tokenAt(std::string_view text, std::uint32_t p) {
  if (p >= text.size()) return {};
  if (static_cast<unsigned char>(text[p]) >= 0x80) {
    // A character outside ASCII, whole (every byte of a UTF-8 sequence is
    // 0x80 or more).
    std::uint32_t e = p;
    while (e < text.size() && static_cast<unsigned char>(text[e]) >= 0x80) ++e;
    return text.substr(p, e - p);
  }
  if (isBoundaryChar(text[p])) {
    std::uint32_t e = p;
    while (e < text.size() && isBoundaryChar(text[e])) ++e;
    return text.substr(p, e - p);
  }
  static constexpr std::string_view kPairs[] = {"==", "!=", "&&", "||", "//", "/*", "(*", "*)",
                                                "--", ":=", "=>", "->", "<=", ">=", ":>"};
  for (std::string_view pair : kPairs) {
    if (text.substr(p, 2) == pair) return pair;
  }
  return text.substr(p, 1);
}

// What was expected, in the reader's words: the tokens that finish a form
// (`in`, `then`, `else`, `)`, ...) when there are any, else an expression,
// a type or a name. A "=" met together with the other operators is only
// the operator loop trying its next operator, not a `let` asking for its
// "=".
std::string wantedText(const std::vector<std::string>& expected) {
  auto has = [&](std::string_view e) { return std::find(expected.begin(), expected.end(), e) != expected.end(); };
  std::vector<std::string> parts;
  for (const std::string& e : expected) {
    if (e == "in" || e == "then" || e == "else" || e == ")" || e == "=>" || e == ":" || (e == "=" && !has("<="))) {
      parts.push_back(w::code(e));
    }
  }
  if (parts.empty()) {
    if (has(msg::kExpectExpression)) {
      parts.push_back(w::kAnExpression);
    } else if (has(msg::kExpectTypeConstructor)) {
      parts.push_back(w::kAType);
    } else if (has(msg::kExpectIdentifier)) {
      parts.push_back(w::kAName);
    } else if (has("(")) {
      parts.push_back(w::code("("));
    }
  }
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += w::kOr;
    out += p;
  }
  return out;
}

// The innermost opener before `end` that its closer never matched: a `let`
// without `in`, an `if` without `else`, a `(` without `)`.
std::optional<std::uint32_t> unmatched(std::string_view text, std::uint32_t end, std::string_view opener,
                                       std::string_view closer) {
  std::vector<std::uint32_t> open;
  std::uint32_t i = 0;
  while (i < end) {
    if (isBoundaryChar(text[i])) {
      std::uint32_t e = i;
      while (e < end && isBoundaryChar(text[e])) ++e;
      std::string_view word = text.substr(i, e - i);
      if (word == opener) open.push_back(i);
      if (word == closer && !open.empty()) open.pop_back();
      i = e;
      continue;
    }
    if (opener == "(" && text[i] == '(') {
      std::uint32_t j = i + 1;
      while (j < end && isBlank(text[j])) ++j;
      if (!(j == i + 1 && j < end && text[j] == ')')) open.push_back(i);
    } else if (opener == "(" && text[i] == ')' && !open.empty()) {
      open.pop_back();
    }
    ++i;
  }
  if (open.empty()) return std::nullopt;
  return open.back();
}

// Whether `closer` (a word, or ")") appears in text[from, to).
bool appearsBetween(std::string_view text, std::uint32_t from, std::uint32_t to, std::string_view closer) {
  text = text.substr(0, to);
  if (closer == ")") return text.find(')', from) != std::string_view::npos;
  for (std::size_t i = text.find(closer, from); i != std::string_view::npos; i = text.find(closer, i + 1)) {
    const bool startOk = i == 0 || !isBoundaryChar(text[i - 1]);
    const bool endOk = i + closer.size() >= text.size() || !isBoundaryChar(text[i + closer.size()]);
    if (startOk && endOk) return true;
  }
  return false;
}

// The number of single-byte insertions, deletions and substitutions that
// turn a into b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool appearsAfter(std::string_view text, std::uint32_t p, std::string_view closer) {
  return appearsBetween(text, p, static_cast<std::uint32_t>(text.size()), closer);
}

Diagnostic Explainer::unboundName(std::string_view message) const {
  // "Variable \"NAME\" not in scope at LINE:COLUMN", the position being the
  // next token's.
  const std::size_t nameBegin = std::string_view(msg::kUnboundName1).size();
  const std::size_t nameEnd = message.find(msg::kUnboundName2, nameBegin);
  std::string name(message.substr(nameBegin, nameEnd - nameBegin));
  std::uint32_t line = 0, column = 0;
  const std::size_t at = message.rfind(msg::kAt);
  if (at != std::string_view::npos) {
    std::string_view pos = message.substr(at + std::string_view(msg::kAt).size());
    const std::size_t colon = pos.find(':');
    line = static_cast<std::uint32_t>(std::stoul(std::string(pos.substr(0, colon))));
    column = static_cast<std::uint32_t>(std::stoul(std::string(pos.substr(colon + 1))));
  }
  std::uint32_t end = lines_.fromReported(line, column).value_or(static_cast<std::uint32_t>(text_.size()));
  while (end > 0 && isBlank(text_[end - 1])) --end;
  const std::uint32_t begin = end >= name.size() ? end - static_cast<std::uint32_t>(name.size()) : 0;

  Diagnostic d{w::unboundName(name), lines_.span(begin, end), {}, {}};
  // The same name bound by a `let` earlier in the text with no `in` between:
  // the use is still inside that `let`'s own value. (The parse stopped
  // before that `let` was finished, so the text is searched, not the map.)
  bool missingIn = false;
  for (std::size_t letAt = text_.rfind("let", begin); letAt != std::string_view::npos && !missingIn;
       letAt = letAt == 0 ? std::string_view::npos : text_.rfind("let", letAt - 1)) {
    if (letAt > 0 && isBoundaryChar(text_[letAt - 1])) continue;
    std::size_t n = letAt + 3;
    if (n >= text_.size() || !isBlank(text_[n])) continue;
    while (n < text_.size() && isBlank(text_[n])) ++n;
    const std::size_t nameAt = n;
    while (n < text_.size() && isBoundaryChar(text_[n])) ++n;
    if (text_.substr(nameAt, n - nameAt) != name || n > begin) continue;
    if (appearsBetween(text_, static_cast<std::uint32_t>(n), begin, "in")) break;
    d.notes.push_back(
        Note{w::boundWithoutIn(name), lines_.span(static_cast<std::uint32_t>(nameAt), static_cast<std::uint32_t>(n))});
    missingIn = true;
  }
  for (const auto& [var, binder] : map_.binders) {
    if (missingIn) break;
    if (binder.name == name && binder.span.begin != begin) {
      d.notes.push_back(Note{w::boundElsewhere(name), lines_.span(binder.span)});
      break;
    }
  }
  if (missingIn) d.help.push_back(w::kHelpMissingIn);
  // A near miss among the names the text binds: a typo.
  std::string closest;
  std::size_t best = 3;
  for (const auto& [var, binder] : map_.binders) {
    const std::size_t dist = editDistance(binder.name, name);
    if (dist > 0 && dist < name.size() && (dist < best || (dist == best && binder.name < closest))) {
      best = dist;
      closest = binder.name;
    }
  }
  if (!closest.empty()) d.help.push_back(w::didYouMean(closest));
  if (name == "not") {
    d.help.push_back(w::kHelpNot);
  } else if (name == "print" || name == "printf" || name == "println") {
    d.help.push_back(w::kHelpPrint);
  } else if (name == "while" || name == "for" || name == "loop") {
    d.help.push_back(w::kHelpLoop);
  } else if (name == "fun" || name == "function" || name == "lambda") {
    d.help.push_back(w::kHelpFunKeyword);
  } else if (name == "and" || name == "or") {
    d.help.push_back(w::kHelpAndOrWords);
  } else if (name == "mod") {
    d.help.push_back(w::kHelpMod);
  }
  d.help.push_back(w::kHowToBind);
  return d;
}

// The expectation a parse report names ("Parse error: Expected X at L:C"),
// when it names one.
struct ReportedExpectation {
  std::string expected;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};
std::optional<ReportedExpectation> reportedExpectation(std::string_view message) {
  if (!startsWith(message, msg::kParseErrorExpected)) return std::nullopt;
  std::string_view rest = message.substr(std::string_view(msg::kParseErrorExpected).size());
  const std::size_t at = rest.find(msg::kAt);
  if (at == std::string_view::npos) return std::nullopt;
  ReportedExpectation r;
  r.expected = std::string(rest.substr(0, at));
  std::string_view pos = rest.substr(at + std::string_view(msg::kAt).size());
  const std::size_t colon = pos.find(':');
  const std::size_t end = pos.find('\n');
  if (colon == std::string_view::npos || end == std::string_view::npos || colon > end) return std::nullopt;
  r.line = static_cast<std::uint32_t>(std::stoul(std::string(pos.substr(0, colon))));
  r.column = static_cast<std::uint32_t>(std::stoul(std::string(pos.substr(colon + 1, end - colon - 1))));
  return r;
}

bool finishesForm(std::string_view e) {
  return e == "in" || e == "then" || e == "else" || e == ")" || e == "=>" || e == ":" || e == "=";
}

Diagnostic Explainer::parseError(std::string_view message) const {
  if (startsWith(message, msg::kUnboundName1)) return unboundName(message);
  const auto size = static_cast<std::uint32_t>(text_.size());
  // Where the text stops making sense: where the report says a form was
  // left unfinished (a `let` without `in`, ...), which is exact; otherwise
  // the furthest point any alternative of the grammar reached.
  std::uint32_t p = map_.failed ? map_.furthest : size;
  std::vector<std::string> expected = map_.expected;
  if (std::optional<ReportedExpectation> r = reportedExpectation(message); r && finishesForm(r->expected)) {
    if (std::optional<std::uint32_t> at = lines_.fromReported(r->line, r->column)) {
      p = *at;
      expected = {r->expected};
    }
  }
  // Blanks are never where a mistake is.
  while (p < size && isBlank(text_[p])) ++p;
  const std::string wanted = wantedText(expected);
  const std::string_view token = tokenAt(text_, p);
  Diagnostic d;
  bool emptyText = true;
  for (char c : text_) emptyText = emptyText && isBlank(c);
  if (emptyText) {
    d.message = w::kEmptyProgram;
  } else if (token.empty()) {
    d.message = w::unexpectedEnd(wanted);
  } else {
    d.message = w::unexpectedToken(token, wanted);
  }
  d.span = lines_.span(p, p + static_cast<std::uint32_t>(token.size()));

  // The mistakes people bring from other languages, recognised at the point
  // where the text stops making sense (or the character before it, when the
  // first half of a two-character operator was taken for an operator of its
  // own).
  auto around = [&](std::string_view s) {
    return text_.substr(p, s.size()) == s || (p > 0 && text_.substr(p - 1, s.size()) == s);
  };
  auto lastWordsBefore = [&](std::uint32_t end) {
    std::vector<std::string_view> words;
    std::uint32_t i = end;
    while (words.size() < 2) {
      while (i > 0 && isBlank(text_[i - 1])) --i;
      std::uint32_t e = i;
      while (i > 0 && isBoundaryChar(text_[i - 1])) --i;
      if (i == e) break;
      words.push_back(text_.substr(i, e - i));
    }
    return words;
  };
  if (around("==")) d.help.push_back(w::kHelpDoubleEquals);
  if (around("!=")) d.help.push_back(w::kHelpNotEquals);
  if (around("&&") || token == "&") d.help.push_back(w::kHelpAnd);
  if (around("||") || token == "|") d.help.push_back(w::kHelpOr);
  if (token == "//" || token == "/*" || token == "#" || around("(*") || around("--")) {
    d.help.push_back(w::kHelpComment);
  }
  if (token == "." && p > 0 && isDigit(text_[p - 1]) && p + 1 < size && isDigit(text_[p + 1])) {
    d.help.push_back(w::kHelpDecimal);
  }
  if (token == "\"" || token == "'") d.help.push_back(w::kHelpString);
  if (!token.empty() && static_cast<unsigned char>(token[0]) >= 0x80) {
    d.help.push_back(token == "\xce\xbb" ? w::kHelpFunKeyword : w::kHelpAsciiOnly);
  }
  {
    std::vector<std::string_view> before = lastWordsBefore(p);
    if (before.size() == 2 && before[0] == "rec" && before[1] == "let") d.help.push_back(w::kHelpLetRec);
    if (!before.empty() && before[0] == "fn") d.help.push_back(w::kHelpFnSyntax);
    const bool nameWanted = std::find(expected.begin(), expected.end(), msg::kExpectIdentifier) != expected.end();
    if (nameWanted && !token.empty() && isReservedWord(token)) d.help.push_back(w::kHelpReservedName);
    if (nameWanted && !token.empty() && isDigit(token[0])) d.help.push_back(w::kHelpNameStartsWithLetter);
    if (token == ")" && std::find(expected.begin(), expected.end(), msg::kExpectFailure) != expected.end()) {
      d.help.push_back(w::kHelpEmptyParameter);
    }
  }
  auto expects = [&](std::string_view e) { return std::find(expected.begin(), expected.end(), e) != expected.end(); };
  struct Closing {
    std::string_view expected, opener, closer;
    const char* help;
  };
  const Closing closings[] = {{"in", "let", "in", w::kHelpMissingIn},
                              {"then", "if", "then", w::kHelpMissingThen},
                              {"else", "if", "else", w::kHelpMissingElse},
                              {")", "(", ")", w::kHelpMissingParen}};
  for (const Closing& c : closings) {
    if (!expects(c.expected) || appearsAfter(text_, p, c.closer)) continue;
    if (std::optional<std::uint32_t> at = unmatched(text_, p, c.opener, c.closer)) {
      d.notes.push_back(
          Note{w::unclosed(c.opener, c.expected), lines_.span(*at, *at + static_cast<std::uint32_t>(c.opener.size()))});
    }
    d.help.push_back(c.help);
  }
  return d;
}

// --- type errors ---------------------------------------------------------------

// Below a term that may write a public reference, the write itself: the
// innermost sub-term that may (a function literal's body is not run where
// it is written, so it is not looked into).
const Term* Explainer::innermostWriter(const Term* t) const {
  for (std::size_t guard = 0; guard <= map_.terms.size(); ++guard) {
    const Term* next = nullptr;
    for (const Term* c : childrenOf(*t)) {
      if (c->kind != TermKind::Lambda && writesPublic(c)) {
        next = c;
        break;
      }
    }
    if (next == nullptr) break;
    t = next;
  }
  return t;
}

// In a branch that writes a public reference, the write itself: the
// assignment, or the call of a function that may write (and, when the text
// says which function that is, where it writes).
void Explainer::explainWrites(Diagnostic& d, const If& branch) const {
  const Term* t =
      innermostWriter(writesPublic(branch.thenBranch.get()) ? branch.thenBranch.get() : branch.elseBranch.get());
  d.span = spanOrStart(t);
  d.message = w::kSecretBranchWritesSomething;
  if (t->kind == TermKind::Assign) {
    d.message = w::secretBranchWrites(textOf(as<Assign>(*t).target.get()));
    return;
  }
  if (t->kind != TermKind::App) return;
  const App& app = as<App>(*t);
  d.message = w::secretBranchCalls(textOf(app.function.get()));
  d.notes.push_back(
      Note{w::calledFunction(textOf(app.function.get()), typeText(app.function.get())), spanOf(app.function.get())});
  if (const Lambda* callee = calleeOf(app)) {
    const Term* inner = innermostWriter(callee->body.get());
    if (inner->kind == TermKind::Assign) {
      d.notes.push_back(Note{w::writesHere(textOf(as<Assign>(*inner).target.get())), spanOf(inner)});
    }
  }
}

// Where a private label entered the program's result: followed from the
// whole program down through lets, calls, operators and references to the
// first place that made it private, which becomes the diagnostic's span.
void Explainer::explainReveal(Diagnostic& d) const {
  const Term* t = parsed_.term.get();
  d.span = spanOrStart(t);
  for (std::size_t guard = 0; guard <= 4 * map_.terms.size() + 4; ++guard) {
    switch (t->kind) {
      case TermKind::Let:
        t = as<Let>(*t).body.get();
        continue;
      case TermKind::Var: {
        const VarId v = as<Var>(*t).id;
        if (v == parsed_.flagVar) {
          d.notes.push_back(Note{w::kOriginFlag, spanOf(t)});
          d.span = spanOrStart(t);
          return;
        }
        if (auto let = lets_.find(v); let != lets_.end()) {
          d.notes.push_back(Note{w::throughLet(textOf(t)), binderSpan(v)});
          t = let->second->bound.get();
          continue;
        }
        if (auto fn = lambdas_.find(v); fn != lambdas_.end()) {
          d.notes.push_back(
              Note{w::originParameter(textOf(t), tyconToString(*fn->second->paramType)), typeSpan(fn->second)});
          d.span = typeSpan(fn->second).value_or(d.span);
        }
        return;
      }
      case TermKind::App: {
        const App& app = as<App>(*t);
        if (const Lambda* callee = calleeOf(app)) {
          d.notes.push_back(Note{w::throughCall(textOf(app.function.get())), spanOf(t)});
          t = callee->body.get();
          continue;
        }
        d.notes.push_back(Note{w::originCall(typeText(t)), spanOf(t)});
        d.span = spanOrStart(t);
        return;
      }
      case TermKind::ArithOp:
      case TermKind::CompareOp: {
        const TermChildren operands = childrenOf(*t);
        const TyconPtr* left = typeOf(operands.t[0]);
        t = left != nullptr && (*left)->label == Label::Private ? operands.t[0] : operands.t[1];
        continue;
      }
      case TermKind::If: {
        const If& i = as<If>(*t);
        const TyconPtr* cond = typeOf(i.condition.get());
        if (cond != nullptr && (*cond)->label == Label::Private) {
          d.notes.push_back(Note{w::kOriginSecretIf, spanOf(t)});
          d.notes.push_back(Note{w::secretCondition(tyconToString(**cond)), spanOf(i.condition.get())});
          d.span = spanOrStart(t);
          return;
        }
        t = i.thenBranch.get();
        continue;
      }
      case TermKind::Coerce: {
        const Term* inner = as<Coerce>(*t).expr.get();
        const TyconPtr* it = typeOf(inner);
        if (it != nullptr && privateInside(**it)) {
          t = inner;
          continue;
        }
        d.notes.push_back(Note{w::originCoerce(typeText(t)), spanOf(t)});
        d.span = spanOrStart(t);
        return;
      }
      case TermKind::Ref:
        t = as<Ref>(*t).init.get();
        continue;
      case TermKind::Deref:
        t = as<Deref>(*t).target.get();
        continue;
      case TermKind::Unit:
      case TermKind::BoolLit:
      case TermKind::IntLit:
      case TermKind::Lambda:
      case TermKind::Assign:
        return;
    }
  }
}

Diagnostic Explainer::typeError(std::string_view message) const {
  Diagnostic d;
  const Term* f = record_.failed;
  d.span = f != nullptr ? spanOrStart(f) : lines_.span(0, 0);
  auto after = [&](const char* prefix) { return std::string(message.substr(std::string_view(prefix).size())); };

  if (startsWith(message, msg::kCannotReveal)) {
    d.message = w::cannotReveal(record_.results.empty() ? "?" : typeText(parsed_.term.get()));
    explainReveal(d);
    d.help.push_back(w::kHelpReveal);
    return d;
  }
  if (f == nullptr) {
    d.message = w::kInternal;
    return d;
  }
  if (startsWith(message, msg::kInvalidType)) {
    const std::string offending = after(msg::kInvalidType);
    d.message = w::invalidType(offending);
    if (std::optional<Span> s = typeSpan(f)) d.span = *s;
    TyconPtr t = parseTypeText(offending);
    if (t && shapeKind(*t) == ShapeKind::Ref) d.help.push_back(w::kHelpPrivateRef);
    if (t && shapeKind(*t) == ShapeKind::Arrow) d.help.push_back(w::kHelpPrivateFunction);
  } else if (startsWith(message, msg::kApplyNonFunction1) && f->kind == TermKind::App) {
    const App& app = as<App>(*f);
    d.message = w::applyNonFunction(typeText(app.function.get()));
    d.span = spanOrStart(app.function.get());
    d.notes.push_back(Note{w::kArgumentHere, spanOf(app.argument.get())});
    d.help.push_back(w::kHelpApplySequence);
  } else if (startsWith(message, msg::kBadArgument) && f->kind == TermKind::App) {
    const App& app = as<App>(*f);
    const TyconPtr* fn = typeOf(app.function.get());
    const TyconPtr* arg = typeOf(app.argument.get());
    if (fn != nullptr && arg != nullptr) {
      const Tycon& domain = *std::get<TyArrow>((*fn)->shape).domain;
      d.message = w::badArgument(tyconToString(domain), tyconToString(**arg));
      d.notes.push_back(Note{w::sideBySide(tyconToString(domain), tyconToString(**arg)), std::nullopt});
      d.notes.push_back(Note{w::functionType(tyconToString(**fn)), spanOf(app.function.get())});
      if (shapeKind(domain) == shapeKind(**arg)) {
        d.help.push_back((*arg)->label == Label::Private && domain.label == Label::Public ? w::kHelpNoLowering
                                                                                          : w::kHelpRaiseLabel);
      }
    }
    d.span = spanOrStart(app.argument.get());
  } else if (startsWith(message, msg::kCondNotBool) && f->kind == TermKind::If) {
    const If& i = as<If>(*f);
    d.message = w::condNotBool(typeText(i.condition.get()));
    d.span = spanOrStart(i.condition.get());
    const TyconPtr* c = typeOf(i.condition.get());
    if (c != nullptr && shapeKind(**c) == ShapeKind::Int) d.help.push_back(w::kHelpCondCompare);
  } else if (startsWith(message, msg::kBranchesDiffer1) && f->kind == TermKind::If) {
    const If& i = as<If>(*f);
    d.message = w::branchesDiffer(typeText(i.thenBranch.get()), typeText(i.elseBranch.get()));
    d.span = spanOrStart(i.elseBranch.get());
    d.notes.push_back(Note{w::thenBranchType(typeText(i.thenBranch.get())), spanOf(i.thenBranch.get())});
    const TyconPtr* a = typeOf(i.thenBranch.get());
    const TyconPtr* b = typeOf(i.elseBranch.get());
    if (a != nullptr && b != nullptr && shapeKind(**a) == shapeKind(**b)) d.help.push_back(w::kHelpBranchLabels);
  } else if (startsWith(message, msg::kDerefNonRef) && f->kind == TermKind::Deref) {
    const Term* target = as<Deref>(*f).target.get();
    d.message = w::derefNonRef(typeText(target));
    d.span = spanOrStart(target);
    const TyconPtr* t = typeOf(target);
    if (t != nullptr && shapeKind(**t) == ShapeKind::Bool) d.help.push_back(w::kHelpDerefIsNotNot);
  } else if (startsWith(message, msg::kAssignNonRef) && f->kind == TermKind::Assign) {
    const Term* target = as<Assign>(*f).target.get();
    d.message = w::assignNonRef(typeText(target));
    d.span = spanOrStart(target);
    d.help.push_back(w::kHelpAssignNeedsRef);
  } else if (startsWith(message, msg::kAssignIncompatible1) && f->kind == TermKind::Assign) {
    const Assign& a = as<Assign>(*f);
    const TyconPtr* cell = typeOf(a.target.get());
    const TyconPtr* value = typeOf(a.newValue.get());
    if (cell != nullptr && value != nullptr) {
      const Tycon& element = *std::get<TyRef>((*cell)->shape).element;
      d.message = w::assignIncompatible(tyconToString(**value), tyconToString(element));
      d.notes.push_back(Note{w::sideBySide(tyconToString(element), tyconToString(**value)), std::nullopt});
      d.notes.push_back(Note{w::referenceType(tyconToString(**cell)), spanOf(a.target.get())});
      if ((*value)->label == Label::Private && element.label == Label::Public) d.help.push_back(w::kHelpPrivateCell);
    }
    d.span = spanOrStart(a.newValue.get());
  } else if (startsWith(message, msg::kCannotCoerce1) && f->kind == TermKind::Coerce) {
    const Coerce& c = as<Coerce>(*f);
    d.message = w::cannotCoerce(typeText(c.expr.get()), tyconToString(*c.targetType));
    d.help.push_back(message.find(msg::kCoerceEffectNote) != std::string_view::npos ? w::kHelpCoerceEffect
                                                                                    : w::kHelpCoerceOnlyRaises);
  } else if (startsWith(message, msg::kSecretBranchWrites) && f->kind == TermKind::If) {
    const If& i = as<If>(*f);
    explainWrites(d, i);
    d.notes.push_back(Note{w::kSecretIf, ifKeyword(f)});
    d.notes.push_back(Note{w::secretCondition(typeText(i.condition.get())), spanOf(i.condition.get())});
    d.help.push_back(w::kHelpSecretWrites);
  } else if (startsWith(message, msg::kSecretBranchChooses) && f->kind == TermKind::If) {
    const If& i = as<If>(*f);
    d.message = w::secretBranchChooses(after(msg::kSecretBranchChooses));
    d.span = ifKeyword(f).value_or(d.span);
    d.notes.push_back(Note{w::secretCondition(typeText(i.condition.get())), spanOf(i.condition.get())});
    const TyconPtr* t = typeOf(i.thenBranch.get());
    d.help.push_back(t != nullptr && shapeKind(**t) == ShapeKind::Ref ? w::kHelpChooseRef
                                                                      : w::kHelpChooseWritingFunction);
  } else if (startsWith(message, msg::kArithOperands) && f->kind == TermKind::ArithOp) {
    const ArithOp& op = as<ArithOp>(*f);
    const TyconPtr* left = typeOf(op.left.get());
    const Term* bad = left != nullptr && shapeKind(**left) != ShapeKind::Int ? op.left.get() : op.right.get();
    d.message = w::arithOperand(operatorText(op.op), typeText(bad));
    d.span = spanOrStart(bad);
  } else if (startsWith(message, msg::kOrderOperands) && f->kind == TermKind::CompareOp) {
    const CompareOp& op = as<CompareOp>(*f);
    const TyconPtr* left = typeOf(op.left.get());
    const Term* bad = left != nullptr && shapeKind(**left) != ShapeKind::Int ? op.left.get() : op.right.get();
    d.message = w::orderOperand(operatorText(op.op), typeText(bad));
    d.span = spanOrStart(bad);
  } else if (startsWith(message, msg::kEqualityMismatch) && f->kind == TermKind::CompareOp) {
    const CompareOp& op = as<CompareOp>(*f);
    d.message = w::equalityMismatch(typeText(op.left.get()), typeText(op.right.get()));
    const TyconPtr* left = typeOf(op.left.get());
    if (left != nullptr && shapeKind(**left) == ShapeKind::Ref) d.help.push_back(w::kHelpEqualityRefs);
  } else if (startsWith(message, msg::kFunctionsIncomparable)) {
    d.message = w::kFunctionsIncomparable;
  } else {
    d.message = w::kInternal;
  }
  return d;
}

Diagnostic Explainer::internalFailure(std::string_view description) const {
  Diagnostic d{w::kInternal, lines_.span(0, 0), {}, {}};
  const Term* f = record_.failed;
  if (f == nullptr) return d;
  d.span = spanOrStart(f);
  if (description.find(msg::kSecretRefs) == std::string_view::npos) return d;
  // A dereference or assignment of a parameter declared as a private
  // reference: the parameter's type is the mistake.
  const Term* target = f->kind == TermKind::Deref    ? as<Deref>(*f).target.get()
                       : f->kind == TermKind::Assign ? as<Assign>(*f).target.get()
                                                     : nullptr;
  if (target == nullptr) return d;
  d.message = w::secretRefParameter(typeText(target));
  if (target->kind == TermKind::Var) {
    if (auto fn = lambdas_.find(as<Var>(*target).id); fn != lambdas_.end()) {
      if (std::optional<Span> s = typeSpan(fn->second)) {
        d.span = *s;
        d.notes.push_back(Note{w::kUsedHere, spanOf(f)});
      }
    }
  }
  d.help.push_back(w::kHelpPrivateRef);
  return d;
}

std::vector<NameFact> Explainer::names() const {
  std::vector<NameFact> out;
  for (VarId v : record_.order) {
    auto binder = map_.binders.find(v);
    if (binder == map_.binders.end()) continue;  // flag, and the `;` of sequences
    NameFact fact;
    fact.name = binder->second.name;
    fact.parameter = binder->second.kind == BinderKind::Parameter;
    fact.span = lines_.span(binder->second.span);
    const Tycon& type = *record_.binders.at(v);
    fact.type = tyconToString(type);
    for (const Tycon* cur = &type;;) {
      const TyArrow* arrow = std::get_if<TyArrow>(&cur->shape);
      if (arrow == nullptr) break;
      fact.writesPublic.push_back(arrow->effect == Label::Public);
      cur = arrow->codomain.get();
    }
    out.push_back(std::move(fact));
  }
  std::sort(out.begin(), out.end(),
            [](const NameFact& a, const NameFact& b) { return a.span.begin.offset < b.span.begin.offset; });
  return out;
}

}  // namespace

Explanation explainSource(std::string_view whole) {
  Explanation e;
  const std::string_view text = whole.substr(0, SOURCE_MAX_BYTES);
  e.truncated = text.size() < whole.size();
  e.usedBytes = text.size();
  SourceMap map;
  Record record;
  varnel::Verdict verdict = judgeSource(text, &map, &record);
  if (verdict.type) e.type = tyconToString(*verdict.type);
  Explainer explainer(text, map, record, verdict.parsed);
  if (verdict.parsed.ok) e.names = explainer.names();
  if (!verdict.refusal) return e;
  const Report& report = *verdict.refusal;
  e.report = report.text;
  switch (report.kind) {
    case ReportKind::ParseError:
      e.verdict = Verdict::ParseError;
      e.diagnostic = explainer.parseError(verdict.parsed.report);
      break;
    case ReportKind::TypeError: {
      e.verdict = Verdict::TypeError;
      // The message between "Type Error:\n" and the final newline.
      const std::size_t head = std::string_view(msg::kTypeErrorKind).size() + 1;
      e.diagnostic = explainer.typeError(std::string_view(report.text).substr(head, report.text.size() - head - 1));
      break;
    }
    case ReportKind::Unhandled:
    case ReportKind::Result:
      e.verdict = Verdict::InternalFailure;
      e.diagnostic = explainer.internalFailure(report.text);
      break;
  }
  return e;
}

}  // namespace varnel::explain
