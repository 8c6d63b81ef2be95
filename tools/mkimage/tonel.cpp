/*
 * Reads Tonel sources into a Program, from one file or a whole directory. addSource() calls
 * addDefinition() until the tokens run out; a call reads one class, extension, package or method,
 * and a class or method joins the program only once it has parsed to its end. A CompileError is
 * logged in the program, and reading resumes at the next token that looks like the start of a
 * definition, so one mistake does not hide those after it.
 */
#include "mkimage/tonel.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "mkimage/parser.h"

namespace {

// The part of Tonel's object notation that definitions use: each key has one name or a list.
struct Property {
  Position position;
  std::vector<Name> values;
};
using Properties = std::map<std::string, Property>;

Name parseValue(Parser& parser) {
  const Token& token = parser.peek();
  const bool isText =
      token.literal.kind == Literal::Kind::symbol || token.literal.kind == Literal::Kind::string;
  if (!isText && !token.is("nil")) parser.expected("a symbol or a string");
  // The reference to the token is still read after advance(), so the parser has to keep its tokens
  // in place.
  parser.advance();
  const std::u32string& text = token.literal.text;
  return {isText ? std::string(text.begin(), text.end()) : token.text, token.position};
}

Properties parseProperties(Parser& parser) {
  Properties properties;
  parser.expect("{");
  do {
    Name key = parseValue(parser);
    // The text of a key such as `#name:` can hold the colon itself; in `#name : #Foo` the colon is
    // a token of its own.
    if (key.text.ends_with(':')) {
      key.text.pop_back();
    } else {
      parser.expect(":");
    }
    // A repeated key replaces the earlier one.
    Property& property = properties[key.text] = {key.position, {}};
    if (!parser.accept("[")) {
      property.values.push_back(parseValue(parser));
      // In a do-while loop, continue goes on to the condition, so the comma after a single value
      // is still accepted.
      continue;
    }
    while (!parser.accept("]")) {
      if (!property.values.empty()) parser.expect(",");
      property.values.push_back(parseValue(parser));
    }
  } while (parser.accept(","));
  parser.expect("}");
  return properties;
}

IndexedPart indexedPartNamed(const Name& type) {
  if (type.text == "variable") return IndexedPart::pointers;
  if (type.text == "bytes") return IndexedPart::bytes;
  throw CompileError(type.position, "a class's #type is #variable or #bytes");
}

ClassDefinition parseClass(Parser& parser, const Position& position) {
  Properties properties = parseProperties(parser);
  // Those from "category" on are for filing, and ignored. The keys are checked before any is found
  // missing, as a misspelt one would be.
  constexpr std::array<std::string_view, 9> kKeys{"name",     "superclass", "type",
                                                  "instVars", "classVars",  "classInstVars",
                                                  "category", "package",    "tag"};
  for (const auto& [key, property] : properties) {
    if (std::ranges::find(kKeys, key) == kKeys.end()) {
      throw CompileError(property.position, "#" + key + " is not a key of a class definition");
    }
  }
  // A missing key gives an empty list, the same as `[ ]` does.
  const auto take = [&](const std::string& key) {
    const auto found = properties.extract(key);
    return found ? found.mapped().values : std::vector<Name>{};
  };
  const auto takeOne = [&](const std::string& key) {
    const std::vector<Name> values = take(key);
    // Catches a missing key as well as a list with no name or several. The error is placed at the
    // word Class, since a missing key has no place.
    if (values.size() != 1) throw CompileError(position, "a class needs one #" + key);
    return values.front();
  };
  // The type may be left out, so it is looked for before takeOne(), which would throw.
  ClassDefinition definition{
      .name = takeOne("name"),
      .superclass = takeOne("superclass"),
      .indexedPart =
          properties.contains("type") ? indexedPartNamed(takeOne("type")) : IndexedPart::none,
      .instanceVariables = take("instVars"),
      .classVariables = take("classVars"),
      .classInstanceVariables = take("classInstVars"),
  };
  return definition;
}

MethodDefinition parseMethodOf(Name className, Parser& parser) {
  const bool classSide = parser.accept("class");
  parser.expect(">>");
  return {std::move(className), classSide, parser.parseMethod()};
}

void addDefinition(Program& program, Parser& parser) {
  if (parser.peek().is("{")) parseProperties(parser);  // a method's category
  Name word = parser.expectName("a definition or a method");
  // Without a brace after it, the word is the class name of a method, even if it reads Class or
  // Package.
  if (!parser.peek().is("{")) {
    program.methods.push_back(parseMethodOf(std::move(word), parser));
  } else if (word.text == "Class") {
    program.classes.push_back(parseClass(parser, word.position));
  } else if (word.text == "Extension" || word.text == "Package") {
    parseProperties(parser);  // each method names its class itself
  } else {
    throw CompileError(word.position, "expected Class, Extension or Package");
  }
}

// Definitions and methods start in the first column, unlike the lines of a method's body.
bool startsDefinition(const Parser& parser) {
  const auto is = [&](std::size_t ahead, std::string_view text) {
    return parser.peek(ahead).is(text);
  };
  // In the first column, `{`, `Class {`, `Foo >>` and `Foo class >>` all count as a start. Whether
  // the word before a brace is a known one is left to addDefinition().
  return parser.peek().position.column == 1 &&
         (is(0, "{") || (parser.peek().kind == Token::Kind::identifier &&
                         (is(1, "{") || is(1, ">>") || (is(1, "class") && is(2, ">>")))));
}

}  // namespace

void addSource(Program& program, const Source& source) {
  Parser parser(scan(source));
  while (parser.peek().kind != Token::Kind::end) {
    try {
      addDefinition(program, parser);
    } catch (const CompileError& error) {
      // A mistake found once a definition has been read leaves the parser at the next one. A
      // token that fails at once starts no definition, so this always moves on.
      program.errors.add(error);
      while (parser.peek().kind != Token::Kind::end && !startsDefinition(parser)) parser.advance();
    }
  }
}

void addPath(Program& program, const std::filesystem::path& path) {
  // A path that is no directory is read whatever its extension; the filter below is for files
  // found in a directory.
  if (!std::filesystem::is_directory(path)) {
    addSource(program, readSource(path));
    return;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (entry.path().extension() == ".st") files.push_back(entry.path());
  }
  // Directory iteration has no set order, so sorting keeps the order of definitions and errors the
  // same from run to run.
  std::ranges::sort(files);
  for (const auto& file : files) addSource(program, readSource(file));
}
