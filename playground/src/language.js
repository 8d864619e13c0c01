// Highlighting for varnel's syntax: keywords, type words and labels,
// integers, the secret's name and the operators. The language has no
// comments and no strings.
import { StreamLanguage } from "@codemirror/language";
import { tags } from "@lezer/highlight";

const KEYWORDS = new Set(["let", "in", "fn", "if", "then", "else", "ref"]);
const TYPES = new Set(["int", "bool", "unit"]);
const LABELS = new Set(["public", "private"]);
const ATOMS = new Set(["true", "false"]);

export const varnelLanguage = StreamLanguage.define({
  name: "varnel",
  token(stream) {
    if (stream.eatSpace()) return null;
    if (stream.match(/^[0-9]+/)) return "number";
    if (stream.match(/^[A-Za-z][A-Za-z0-9_]*/)) {
      const word = stream.current();
      if (KEYWORDS.has(word)) return "keyword";
      if (TYPES.has(word)) return "typeName";
      if (LABELS.has(word)) return "modifier";
      if (ATOMS.has(word)) return "bool";
      if (word === "flag") return "secret";
      return "variableName";
    }
    if (stream.match(/^(=>|:=|:>|->|<=|>=|[-+*\/%<>=!~;:()])/)) return "operator";
    stream.next();
    return "invalid";
  },
  tokenTable: {
    number: tags.number,
    keyword: tags.keyword,
    typeName: tags.typeName,
    modifier: tags.modifier,
    bool: tags.bool,
    secret: tags.special(tags.variableName),
    variableName: tags.variableName,
    operator: tags.operator,
    invalid: tags.invalid,
  },
});
