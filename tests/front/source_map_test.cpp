// The source map a parse can fill in: where every term, binder and written
// type of the program stands, and where a refused text stops making sense.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/front.h"

namespace varnel {
namespace {

std::string slice(std::string_view text, SourceSpan s) { return std::string(text.substr(s.begin, s.end - s.begin)); }

// The text of every term of the returned tree, in pre-order.
std::vector<std::string> termTexts(std::string_view text, const Term& root, const SourceMap& map) {
  std::vector<std::string> out;
  std::vector<const Term*> pending{&root};
  while (!pending.empty()) {
    const Term* t = pending.back();
    pending.pop_back();
    auto it = map.terms.find(t);
    out.push_back(it == map.terms.end() ? "<none>" : slice(text, it->second));
    const TermChildren kids = childrenOf(*t);
    for (int k = kids.n; k-- > 0;) pending.push_back(kids.t[k]);
  }
  return out;
}

struct SpanCase {
  const char* text;
  std::vector<std::string> terms;  // pre-order
};

TEST(SourceMap, EveryTermSpansItsOwnText) {
  const SpanCase cases[] = {
      {"1 + 2 * 3", {"1 + 2 * 3", "1", "2 * 3", "2", "3"}},
      {"let x = ref 1 in\n  x := !x + 1;  !x",
       {"let x = ref 1 in\n  x := !x + 1;  !x", "ref 1", "1", "x := !x + 1;  !x", "x := !x + 1", "x", "!x + 1", "!x",
        "x", "1", "!x", "x"}},
      // Parentheses are not part of the term inside them; prefixes are.
      {"let f = fn (n : int) => n in ( f )  (!(ref 1))",
       {"let f = fn (n : int) => n in ( f )  (!(ref 1))", "fn (n : int) => n", "n", "( f )  (!(ref 1))", "f",
        "!(ref 1)", "ref 1", "1"}},
      {"if flag = 0 then (1 :> private int) else ref 2",
       {"if flag = 0 then (1 :> private int) else ref 2", "flag = 0", "flag", "0", "1 :> private int", "1", "ref 2",
        "2"}},
      {"fn (n : int) => n   ", {"fn (n : int) => n", "n"}},
  };
  for (const SpanCase& c : cases) {
    SourceMap map;
    std::string_view text = c.text;
    ParsedProgram parsed;
    parsed = parseProgram(text, map);
    ASSERT_TRUE(parsed.ok) << c.text << ": " << parsed.report;
    EXPECT_EQ(termTexts(text, *parsed.term, map), c.terms) << c.text;
  }
}

TEST(SourceMap, BindersAndWrittenTypes) {
  const std::string text = "let total = 0 in\nfn (count : private int) => (count :> private int) ; total";
  SourceMap map;
  ParsedProgram parsed = parseProgram(text, map);
  ASSERT_TRUE(parsed.ok) << parsed.report;
  std::vector<std::string> binders;
  for (const auto& [var, b] : map.binders) {
    binders.push_back(b.name + "@" + slice(text, b.span) + (b.kind == BinderKind::Parameter ? ":param" : ":let"));
  }
  std::sort(binders.begin(), binders.end());
  EXPECT_EQ(binders, (std::vector<std::string>{"count@count:param", "total@total:let"}));
  std::vector<std::string> types;
  for (const auto& [term, span] : map.types) types.push_back(slice(text, span));
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"private int", "private int"}));
}

// Where a refused text stops making sense, and what was wanted there.
TEST(SourceMap, FurthestFailure) {
  struct Case {
    const char* text;
    std::uint32_t furthest;
    const char* expected;  // one of the texts expected there
  };
  const Case cases[] = {
      {"let x = 5 in x == 5", 16, "expression"},  // the second "="
      {"if true then 1", 14, "else"},             // the end of the text
      {"let rec f = 1 in f", 8, "="},
      {"(1 + 2", 6, ")"},
      {"let in = 3 in 4", 4, "identifier"},  // the reserved word itself
      {"", 0, "expression"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    ParsedProgram parsed = parseProgram(c.text, map);
    EXPECT_FALSE(parsed.ok) << c.text;
    EXPECT_TRUE(map.failed) << c.text;
    EXPECT_EQ(map.furthest, c.furthest) << c.text;
    EXPECT_NE(std::find(map.expected.begin(), map.expected.end(), c.expected), map.expected.end())
        << c.text << ": " << ::testing::PrintToString(map.expected);
  }
}

// Keeping a map changes nothing about the parse itself.
TEST(SourceMap, SameOutcomeAsWithout) {
  for (const char* text : {"let x = 1 in x + 1", "1 2 3 )", "y 1", "let x = 1 then 2", "fn (x : int) => x x"}) {
    SourceMap map;
    ParsedProgram with = parseProgram(text, map);
    ParsedProgram without = parseProgram(text);
    EXPECT_EQ(with.ok, without.ok) << text;
    EXPECT_EQ(with.report, without.report) << text;
  }
}

}  // namespace
}  // namespace varnel
