// Test helper: builds a Tycon from its rendered text, so tables can state
// types the way users read them ("private (int -> private int)").
//
// Grammar: arrow := modified ("->" arrow)?; modified := ("private" |
// "public" | "ref")* base; base := "int" | "bool" | "unit" | "(" arrow ")".
// The nearest modifier applies first, so "ref(private int)" and
// "private ref(int)" read as rendered. Every function type gets effect equal
// to its label, as a type written in a program does.
#pragma once

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lang/tycon.h"

namespace varnel::testing {

class TypeText {
 public:
  explicit TypeText(std::string_view s) : s_(s) {}

  TyconPtr parse() {
    TyconPtr t = arrow();
    skip();
    if (pos_ != s_.size()) throw std::invalid_argument("trailing text in type: " + std::string(s_));
    return t;
  }

 private:
  void skip() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool eat(std::string_view word) {
    skip();
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  TyconPtr arrow() {
    TyconPtr left = modified();
    if (!eat("->")) return left;
    return makeWrittenArrow(Label::Public, left, arrow());
  }
  TyconPtr modified() {
    std::vector<int> mods;  // 0 private, 1 public, 2 ref
    for (;;) {
      if (eat("private")) {
        mods.push_back(0);
      } else if (eat("public")) {
        mods.push_back(1);
      } else if (eat("ref")) {
        mods.push_back(2);
      } else {
        break;
      }
    }
    TyconPtr t = base();
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) {
      if (*it == 2) {
        t = makeTycon(Label::Public, TyRef{t});
      } else {
        Label l = *it == 0 ? Label::Private : Label::Public;
        if (const auto* a = std::get_if<TyArrow>(&t->shape)) {
          t = makeWrittenArrow(l, a->domain, a->codomain);
        } else {
          t = makeTycon(l, t->shape);
        }
      }
    }
    return t;
  }
  TyconPtr base() {
    if (eat("int")) return publicInt();
    if (eat("bool")) return publicBool();
    if (eat("unit")) return publicUnit();
    if (eat("(")) {
      TyconPtr t = arrow();
      if (!eat(")")) throw std::invalid_argument("missing ) in type: " + std::string(s_));
      return t;
    }
    throw std::invalid_argument("bad type text: " + std::string(s_));
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

inline TyconPtr ty(std::string_view text) { return TypeText(text).parse(); }

}  // namespace varnel::testing
