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

  // The explanation of a refusal, by its kind.
  Diagnostic explain(const Problem& p) const;
  Diagnostic parseError(const Problem& p) const;
  Diagnostic typeError(const Problem& p) const;
  Diagnostic secretRefs() const;
  std::vector<NameFact> names() const;
  // What an accepted verdict does not say: functions that call themselves
  // through a reference, which never return when run.
  std::vector<Diagnostic> warnings() const;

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

  Diagnostic unboundName(const std::string& name, std::uint32_t end) const;
  template <class Expects>
  void explainForeignForm(Diagnostic& d, const Problem& problem, std::uint32_t p, std::string_view token,
                          const Expects& expects) const;
  // The unbound name the text ends with, when the parse found one there.
  std::optional<std::pair<std::string, std::uint32_t>> unboundAtEnd() const;
  const Term* innermostWriter(const Term* t) const;
  void explainApplyNonFunction(Diagnostic& d, const App& app) const;
  void explainBadArgument(Diagnostic& d, const App& app) const;
  void explainBranchesDiffer(Diagnostic& d, const If& i, const Problem& p) const;
  void explainEqualityMismatch(Diagnostic& d, const CompareOp& op) const;
  void readTheReference(Diagnostic& d, const Term* operand) const;
  // An arithmetic or ordering operator given an operand that is not an
  // int: the left one when it is the culprit, else the right one.
  template <class Op, class Wording>
  void explainOperandNotInt(Diagnostic& d, const Op& op, Wording wording) const {
    const TyconPtr* left = typeOf(op.left.get());
    const Term* bad = left != nullptr && shapeKind(**left) != ShapeKind::Int ? op.left.get() : op.right.get();
    d.message = wording(operatorText(op.op), typeText(bad));
    d.span = spanOrStart(bad);
    readTheReference(d, bad);
  }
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

// The words a misspelt name may have been meant as, besides names.
constexpr std::string_view kKeywords[] = {"let", "in", "if", "then", "else", "fn", "ref", "true", "false"};

// Restricted Damerau distance: single-byte insertions, deletions,
// substitutions and swaps of two neighbours ("fi" is one step from "if").
std::size_t typoDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The candidate `name` most likely misspells: one that differs only in
// case, else the nearest within one step (two for names of five bytes or
// more), ties going to the first in byte order.
std::optional<std::string> nearMiss(std::string_view name, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  const std::size_t limit = name.size() >= 5 ? 2 : 1;
  std::size_t bestDistance = 2 * limit + 2;
  auto letters = [](std::string_view s) {
    std::string sorted = lowered(s);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  for (const std::string& c : candidates) {
    if (c == name) continue;
    const std::size_t steps = lowered(c) == lowered(name) ? 0 : typoDistance(name, c);
    if (steps > limit || (steps >= name.size() && steps > 0)) continue;
    // Among equally near candidates, one with the same letters wins (`fi`
    // is `if` with two letters swapped, not `fn`).
    const std::size_t dist = 2 * steps + (letters(c) == letters(name) ? 0 : 1);
    if (dist < bestDistance || (dist == bestDistance && best && c < *best)) {
      bestDistance = dist;
      best = c;
    }
  }
  return best;
}

bool appearsAfter(std::string_view text, std::uint32_t p, std::string_view closer) {
  return appearsBetween(text, p, static_cast<std::uint32_t>(text.size()), closer);
}

std::optional<std::pair<std::string, std::uint32_t>> Explainer::unboundAtEnd() const {
  if (!map_.unbound) return std::nullopt;
  std::uint32_t end = map_.unbound->span.end;
  for (std::uint32_t i = end; i < text_.size(); ++i) {
    if (!isBlank(text_[i])) return std::nullopt;
  }
  return std::make_pair(map_.unbound->name, end);
}

// `end` is the offset just past the name, or a little further (the report
// points at the next token): blanks before it are skipped back over.
Diagnostic Explainer::unboundName(const std::string& name, std::uint32_t end) const {
  end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(text_.size()));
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
  // A number run into a name (`12abc`).
  if (begin > 0 && isDigit(text_[begin - 1])) d.help.push_back(w::kHelpNameStartsWithLetter);
  // A near miss among the names in scope where the name stands, the
  // keywords and `flag`: a typo.
  std::vector<std::string> candidates(std::begin(kKeywords), std::end(kKeywords));
  candidates.emplace_back("flag");
  if (map_.unbound && map_.unbound->name == name) {
    candidates.insert(candidates.end(), map_.unbound->inScope.begin(), map_.unbound->inScope.end());
  } else {
    for (const auto& [var, binder] : map_.binders) candidates.push_back(binder.name);
  }
  if (std::optional<std::string> closest = nearMiss(name, candidates)) d.help.push_back(w::didYouMean(*closest));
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

bool finishesForm(std::string_view e) {
  return e == "in" || e == "then" || e == "else" || e == ")" || e == "=>" || e == ":" || e == "=";
}

Diagnostic Explainer::parseError(const Problem& problem) const {
  if (problem.kind == ProblemKind::UnboundName) return unboundName(problem.word, problem.at.offset);
  const bool formUnfinished = problem.kind == ProblemKind::ExpectedHere && finishesForm(problem.word);
  // Unless a form was left unfinished before it, a name the parse found
  // unbound at the very end of the text is what stopped it, whatever the
  // report says (the interpreter reports a name there as a plain parse
  // error, or as expecting the end of the text).
  if (auto atEnd = unboundAtEnd(); atEnd && !formUnfinished) return unboundName(atEnd->first, atEnd->second);
  const auto size = static_cast<std::uint32_t>(text_.size());
  // Where the text stops making sense: where the report says a form was
  // left unfinished (a `let` without `in`, ...), which is exact; otherwise
  // the furthest point any alternative of the grammar reached.
  std::uint32_t p = map_.failed ? map_.furthest : size;
  std::vector<std::string> expected = map_.expected;
  if (formUnfinished) {
    p = std::min(problem.at.offset, size);
    expected = {problem.word};
  }
  // Blanks are never where a mistake is.
  while (p < size && isBlank(text_[p])) ++p;
  // A `//` after an expression stops the parse at its second `/` (the
  // first is read as division); the comment starts at the first.
  if (p > 0 && p < size && text_.substr(p - 1, 2) == "//") --p;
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
  if (token == "//" || token == "/*" || token == "#" || around("//") || around("(*") || around("--")) {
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
  explainForeignForm(d, problem, p, token, expects);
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

// Forms other languages have and varnel does not: lambdas with `\`, lists,
// tuples and several arguments in parentheses, unary minus, a type on a
// `let` or in parentheses, a `;` with nothing after it, a parameter
// without a type, and a `)` run into the next name or number.
template <class Expects>
void Explainer::explainForeignForm(Diagnostic& d, const Problem& problem, std::uint32_t p, std::string_view token,
                                   const Expects& expects) const {
  const auto size = static_cast<std::uint32_t>(text_.size());
  if (problem.kind == ProblemKind::ExpectedHere && problem.word == msg::kExpectFailure && problem.at.offset > 0 &&
      problem.at.offset <= size && text_[problem.at.offset - 1] == ')') {
    const std::string_view next = tokenAt(text_, problem.at.offset);
    d.message = w::parenRunIntoNext(next);
    d.span = lines_.span(problem.at.offset, problem.at.offset + static_cast<std::uint32_t>(next.size()));
    d.help.push_back(w::blankAfterParen(next));
    return;
  }
  if (token == "\\") d.help.push_back(w::kHelpFunKeyword);
  if (token == "[") d.help.push_back(w::kHelpNoLists);
  if (token == "-" && expects(msg::kExpectExpression)) d.help.push_back(w::kHelpNegative);
  if (token == "," && expects(")")) {
    const std::optional<std::uint32_t> open = unmatched(text_, p, "(", ")");
    std::uint32_t before = open.value_or(0);
    while (before > 0 && isBlank(text_[before - 1])) --before;
    const bool afterFn = before >= 2 && text_.substr(before - 2, 2) == "fn";
    if (afterFn) {
      d.help.push_back(w::kHelpOneParameter);
    } else if (open && *open > 0 && isBoundaryChar(text_[*open - 1])) {
      d.help.push_back(w::kHelpCallArguments);
    } else {
      d.help.push_back(w::kHelpNoTuples);
    }
  }
  if (token == ":" && expects("=")) d.help.push_back(w::kHelpLetNoType);
  if (token == ":" && expects(")")) d.help.push_back(w::kHelpTypeInParentheses);
  if (token == ")" && expects(":")) d.help.push_back(w::kHelpFnSyntax);
  // A `;` that ends the text: the parse stops at it or after it.
  std::uint32_t last = size;
  while (last > 0 && isBlank(text_[last - 1])) --last;
  if (last > 0 && text_[last - 1] == ';' && p + 1 >= last) {
    d.message = w::kNothingAfterSemicolon;
    d.span = lines_.span(last - 1, last);
    d.help.push_back(w::kHelpTrailingSemicolon);
  }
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
        // A private function (one chosen by a secret condition) gives a
        // private result: the secret came in with the function.
        if (const TyconPtr* fn = typeOf(app.function.get()); fn != nullptr && (*fn)->label == Label::Private) {
          d.notes.push_back(Note{w::throughCall(textOf(app.function.get())), spanOf(t)});
          t = app.function.get();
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

// A value that is applied: a call with one argument too many, a parameter
// declared without a function type, a number run into a name, or two
// expressions side by side that were meant to run one after the other.
void Explainer::explainApplyNonFunction(Diagnostic& d, const App& app) const {
  const Term* fn = app.function.get();
  d.message = w::applyNonFunction(typeText(fn));
  d.span = spanOrStart(fn);
  d.notes.push_back(Note{w::kArgumentHere, spanOf(app.argument.get())});
  const TyconPtr* type = typeOf(fn);
  if (fn->kind == TermKind::App) {
    const Term* head = fn;
    std::size_t given = 1;
    while (head->kind == TermKind::App) {
      head = as<App>(*head).function.get();
      ++given;
    }
    d.help.push_back(w::tooManyArguments(textOf(head), given));
    return;
  }
  if (fn->kind == TermKind::Var) {
    if (auto param = lambdas_.find(as<Var>(*fn).id); param != lambdas_.end()) {
      d.notes.push_back(Note{w::declaredAs(textOf(fn), tyconToString(*param->second->paramType)),
                             typeSpan(param->second)});
      d.help.push_back(w::kHelpFunctionParameter);
      return;
    }
  }
  if (fn->kind == TermKind::IntLit && app.argument->kind == TermKind::Var) {
    auto fnSpan = map_.terms.find(fn);
    auto argSpan = map_.terms.find(app.argument.get());
    if (fnSpan != map_.terms.end() && argSpan != map_.terms.end() && fnSpan->second.end == argSpan->second.begin) {
      d.help.push_back(w::kHelpNameStartsWithLetter);
      return;
    }
  }
  if (type != nullptr && shapeKind(**type) == ShapeKind::Unit) d.help.push_back(w::kHelpApplySequence);
}

// An argument of the wrong type. Labels are the usual cause: a public value
// is raised with `:>`, but a reference's type never changes, and nothing
// lowers a private value.
void Explainer::explainBadArgument(Diagnostic& d, const App& app) const {
  const TyconPtr* fn = typeOf(app.function.get());
  const TyconPtr* arg = typeOf(app.argument.get());
  d.span = spanOrStart(app.argument.get());
  if (fn == nullptr || arg == nullptr) return;
  const Tycon& domain = *std::get<TyArrow>((*fn)->shape).domain;
  d.message = w::badArgument(tyconToString(domain), tyconToString(**arg));
  d.notes.push_back(Note{w::sideBySide(tyconToString(domain), tyconToString(**arg)), std::nullopt});
  d.notes.push_back(Note{w::functionType(tyconToString(**fn)), spanOf(app.function.get())});
  if (shapeKind(domain) != shapeKind(**arg)) return;
  if (shapeKind(domain) == ShapeKind::Ref) {
    d.help.push_back(w::kHelpRefNeverCoerces);
  } else if ((*arg)->label == Label::Private && domain.label == Label::Public) {
    d.help.push_back(w::kHelpNoLowering);
  } else {
    d.help.push_back(w::kHelpRaiseLabel);
  }
}

// Branches whose types differ only in labels: the public one is raised.
void Explainer::explainBranchesDiffer(Diagnostic& d, const If& i, const Problem& p) const {
  if (!p.first || !p.second || shapeKind(*p.first) != shapeKind(*p.second)) return;
  const Term* lower = p.first->label == Label::Public ? i.thenBranch.get() : i.elseBranch.get();
  const TyconPtr& higher = p.first->label == Label::Public ? p.second : p.first;
  if (p.first->label != p.second->label && shapeKind(*higher) != ShapeKind::Ref &&
      shapeKind(*higher) != ShapeKind::Arrow) {
    d.help.push_back(w::raiseBranch(textOf(lower), tyconToString(*higher)));
    return;
  }
  d.help.push_back(w::kHelpBranchLabels);
}

// `r = 5` where `r := 5` was meant, or two references of different types.
void Explainer::explainEqualityMismatch(Diagnostic& d, const CompareOp& op) const {
  const TyconPtr* left = typeOf(op.left.get());
  const TyconPtr* right = typeOf(op.right.get());
  if (left == nullptr || right == nullptr || shapeKind(**left) != ShapeKind::Ref) return;
  if (shapeKind(**right) != ShapeKind::Ref && sameType(*std::get<TyRef>((*left)->shape).element, **right)) {
    d.help.push_back(w::assignNotCompare(textOf(op.left.get()), textOf(op.right.get())));
    return;
  }
  d.help.push_back(w::kHelpEqualityRefs);
}

// An operand that is a reference to an integer, used as the integer.
void Explainer::readTheReference(Diagnostic& d, const Term* operand) const {
  const TyconPtr* t = typeOf(operand);
  if (t == nullptr || shapeKind(**t) != ShapeKind::Ref) return;
  if (shapeKind(*std::get<TyRef>((*t)->shape).element) != ShapeKind::Int) return;
  d.help.push_back(w::readWithBang(textOf(operand)));
}

Diagnostic Explainer::explain(const Problem& p) const {
  switch (p.kind) {
    case ProblemKind::UnboundName:
    case ProblemKind::ExpectedHere:
    case ProblemKind::ExpectedPlain:
    case ProblemKind::ExpectedEof:
    case ProblemKind::StrayCharacter:
    case ProblemKind::TextEnded:
      return parseError(p);
    case ProblemKind::InvalidType:
    case ProblemKind::ApplyNonFunction:
    case ProblemKind::BadArgument:
    case ProblemKind::ConditionNotBool:
    case ProblemKind::BranchesDiffer:
    case ProblemKind::DerefNonRef:
    case ProblemKind::AssignNonRef:
    case ProblemKind::AssignIncompatible:
    case ProblemKind::CannotCoerce:
    case ProblemKind::SecretBranchWrites:
    case ProblemKind::SecretBranchChooses:
    case ProblemKind::ArithOperands:
    case ProblemKind::OrderOperands:
    case ProblemKind::EqualityMismatch:
    case ProblemKind::FunctionsIncomparable:
    case ProblemKind::CannotReveal:
      return typeError(p);
    case ProblemKind::SecretRefs:
      return secretRefs();
  }
  return Diagnostic{w::kInternal, lines_.span(0, 0), {}, {}};
}

Diagnostic Explainer::typeError(const Problem& p) const {
  Diagnostic d;
  const Term* f = record_.failed;
  d.span = f != nullptr ? spanOrStart(f) : lines_.span(0, 0);
  auto typeName = [](const TyconPtr& t) { return t ? tyconToString(*t) : std::string("?"); };

  if (p.kind == ProblemKind::CannotReveal) {
    d.message = w::cannotReveal(record_.results.empty() ? "?" : typeText(parsed_.term.get()));
    explainReveal(d);
    d.help.push_back(w::kHelpReveal);
    return d;
  }
  // Every other kind is raised by a rule of the checker, on the term it
  // heard about last.
  if (f == nullptr) {
    d.message = w::kInternal;
    return d;
  }
  switch (p.kind) {
    case ProblemKind::InvalidType: {
      d.message = w::invalidType(typeName(p.first));
      if (std::optional<Span> s = typeSpan(f)) d.span = *s;
      if (p.first && shapeKind(*p.first) == ShapeKind::Ref) d.help.push_back(w::kHelpPrivateRef);
      if (p.first && shapeKind(*p.first) == ShapeKind::Arrow) d.help.push_back(w::kHelpPrivateFunction);
      break;
    }
    case ProblemKind::ApplyNonFunction:
      explainApplyNonFunction(d, as<App>(*f));
      break;
    case ProblemKind::BadArgument:
      explainBadArgument(d, as<App>(*f));
      break;
    case ProblemKind::ConditionNotBool: {
      const If& i = as<If>(*f);
      d.message = w::condNotBool(typeText(i.condition.get()));
      d.span = spanOrStart(i.condition.get());
      if (p.first && shapeKind(*p.first) == ShapeKind::Int) d.help.push_back(w::kHelpCondCompare);
      break;
    }
    case ProblemKind::BranchesDiffer: {
      const If& i = as<If>(*f);
      d.message = w::branchesDiffer(typeName(p.first), typeName(p.second));
      d.span = spanOrStart(i.elseBranch.get());
      d.notes.push_back(Note{w::thenBranchType(typeName(p.first)), spanOf(i.thenBranch.get())});
      explainBranchesDiffer(d, i, p);
      break;
    }
    case ProblemKind::DerefNonRef: {
      const Term* target = as<Deref>(*f).target.get();
      d.message = w::derefNonRef(typeName(p.first));
      d.span = spanOrStart(target);
      if (p.first && shapeKind(*p.first) == ShapeKind::Bool) d.help.push_back(w::kHelpDerefIsNotNot);
      break;
    }
    case ProblemKind::AssignNonRef: {
      const Term* target = as<Assign>(*f).target.get();
      d.message = w::assignNonRef(typeName(p.first));
      d.span = spanOrStart(target);
      d.help.push_back(w::kHelpAssignNeedsRef);
      break;
    }
    case ProblemKind::AssignIncompatible: {
      const Assign& a = as<Assign>(*f);
      const Tycon& element = *std::get<TyRef>(p.second->shape).element;
      d.message = w::assignIncompatible(typeName(p.first), tyconToString(element));
      d.notes.push_back(Note{w::sideBySide(tyconToString(element), typeName(p.first)), std::nullopt});
      d.notes.push_back(Note{w::referenceType(typeName(p.second)), spanOf(a.target.get())});
      if (p.first->label == Label::Private && element.label == Label::Public) d.help.push_back(w::kHelpPrivateCell);
      d.span = spanOrStart(a.newValue.get());
      break;
    }
    case ProblemKind::CannotCoerce:
      d.message = w::cannotCoerce(typeName(p.first), typeName(p.second));
      if (p.effectsOnly) {
        d.help.push_back(w::kHelpCoerceEffect);
      } else if (p.first && shapeKind(*p.first) == ShapeKind::Ref) {
        d.help.push_back(w::kHelpRefNeverCoerces);
      } else {
        d.help.push_back(w::kHelpCoerceOnlyRaises);
      }
      break;
    case ProblemKind::SecretBranchWrites: {
      const If& i = as<If>(*f);
      explainWrites(d, i);
      d.notes.push_back(Note{w::kSecretIf, ifKeyword(f)});
      d.notes.push_back(Note{w::secretCondition(typeText(i.condition.get())), spanOf(i.condition.get())});
      d.help.push_back(w::kHelpSecretWrites);
      break;
    }
    case ProblemKind::SecretBranchChooses: {
      const If& i = as<If>(*f);
      d.message = w::secretBranchChooses(typeName(p.first));
      d.span = ifKeyword(f).value_or(d.span);
      d.notes.push_back(Note{w::secretCondition(typeText(i.condition.get())), spanOf(i.condition.get())});
      d.help.push_back(p.first && shapeKind(*p.first) == ShapeKind::Ref ? w::kHelpChooseRef
                                                                      : w::kHelpChooseWritingFunction);
      break;
    }
    case ProblemKind::ArithOperands:
      explainOperandNotInt(d, as<ArithOp>(*f), w::arithOperand);
      break;
    case ProblemKind::OrderOperands:
      explainOperandNotInt(d, as<CompareOp>(*f), w::orderOperand);
      break;
    case ProblemKind::EqualityMismatch: {
      const CompareOp& op = as<CompareOp>(*f);
      d.message = w::equalityMismatch(typeText(op.left.get()), typeText(op.right.get()));
      explainEqualityMismatch(d, op);
      break;
    }
    case ProblemKind::FunctionsIncomparable:
      d.message = w::kFunctionsIncomparable;
      break;
    case ProblemKind::UnboundName:
    case ProblemKind::ExpectedHere:
    case ProblemKind::ExpectedPlain:
    case ProblemKind::ExpectedEof:
    case ProblemKind::StrayCharacter:
    case ProblemKind::TextEnded:
    case ProblemKind::CannotReveal:
    case ProblemKind::SecretRefs:
      d.message = w::kInternal;
      break;
  }
  return d;
}

Diagnostic Explainer::secretRefs() const {
  Diagnostic d{w::kInternal, lines_.span(0, 0), {}, {}};
  const Term* f = record_.failed;
  if (f == nullptr) return d;
  d.span = spanOrStart(f);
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

// `r := fn ... => ... (!r) a ...`: the function stored in r calls what r
// holds, itself. Both sides of every `if` run, so the call inside runs
// whatever its condition says, and the recursion cannot end.
std::vector<Diagnostic> Explainer::warnings() const {
  std::vector<Diagnostic> out;
  std::vector<const Term*> pending{parsed_.term.get()};
  while (!pending.empty()) {
    const Term* t = pending.back();
    pending.pop_back();
    for (const Term* c : childrenOf(*t)) pending.push_back(c);
    if (t->kind != TermKind::Assign) continue;
    const Assign& a = as<Assign>(*t);
    if (a.target->kind != TermKind::Var || a.newValue->kind != TermKind::Lambda) continue;
    const VarId cell = as<Var>(*a.target).id;
    std::vector<const Term*> body{as<Lambda>(*a.newValue).body.get()};
    const Term* call = nullptr;
    while (!body.empty() && call == nullptr) {
      const Term* b = body.back();
      body.pop_back();
      for (const Term* c : childrenOf(*b)) body.push_back(c);
      if (b->kind != TermKind::App) continue;
      const Term* fn = as<App>(*b).function.get();
      if (fn->kind == TermKind::Deref && as<Deref>(*fn).target->kind == TermKind::Var &&
          as<Var>(*as<Deref>(*fn).target).id == cell) {
        call = b;
      }
    }
    if (call == nullptr) continue;
    const std::string name = textOf(a.target.get());
    Diagnostic d{w::selfCallThroughRef(name), spanOrStart(call), {}, {}};
    d.notes.push_back(Note{w::storedIn(name), spanOf(t)});
    d.notes.push_back(Note{w::kNeverStops, std::nullopt});
    d.help.push_back(w::kHelpLoop);
    out.push_back(std::move(d));
  }
  std::sort(out.begin(), out.end(),
            [](const Diagnostic& x, const Diagnostic& y) { return x.span.begin.offset < y.span.begin.offset; });
  return out;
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
  if (verdict.parsed.ok) {
    e.names = explainer.names();
    e.warnings = explainer.warnings();
  }
  if (!verdict.refusal) return e;
  const Report& report = *verdict.refusal;
  e.report = report.text;
  switch (report.kind) {
    case ReportKind::ParseError:
      e.verdict = Verdict::ParseError;
      break;
    case ReportKind::TypeError:
      e.verdict = Verdict::TypeError;
      break;
    case ReportKind::Unhandled:
    case ReportKind::Result:
      e.verdict = Verdict::InternalFailure;
      break;
  }
  if (verdict.problem) e.problem = verdict.problem->kind;
  // A refusal without a kind is an internal state no parsed program reaches.
  e.diagnostic = verdict.problem ? explainer.explain(*verdict.problem) : Diagnostic{w::kInternal, {}, {}, {}};
  return e;
}

}  // namespace varnel::explain
