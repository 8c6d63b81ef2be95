// Tokens to syntax trees: Smalltalk-80 methods, with braces for arrays made at run time and the
// pragmas <primitive: N>, <primitive: N error: name> and <unwind>.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mkimage/scanner.h"
#include "mkimage/syntax.h"

class Parser {
 public:
  // Parentheses, blocks, braces, literal arrays and assignments nest by recursion, so they may nest
  // only this deep: the builder's stack takes several times as many of the deepest kind.
  static constexpr int kDeepestNesting = 256;

  // The last token must be of kind end.
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // A message pattern and a body in square brackets.
  Method parseMethod();

  // Temporaries and statements up to the end of the tokens, as a method that answers the value of
  // the last statement.
  Method parseExpressionMethod(std::string selector);

  // For readers of the text around methods.
  [[nodiscard]] const Token& peek(std::size_t ahead = 0) const {
    return tokens_[std::min(next_ + ahead, tokens_.size() - 1)];
  }
  const Token& advance();
  bool accept(std::string_view text);
  void expect(std::string_view text);
  Name expectName(std::string_view role);
  [[noreturn]] void expected(std::string_view what) const;

 private:
  [[nodiscard]] bool at(Token::Kind kind) const { return peek().kind == kind; }
  [[nodiscard]] bool atNegativeNumber() const;

  void parsePattern(Method& method);
  void parsePragmas(Method& method);
  void parseTemporaries(Block& block);
  void parseTemporaryNames(Block& block);
  std::vector<Node> parseStatements();
  Node parseStatement();
  Node parseExpression();
  Node parseCascade(Node first);

  // Each adds what follows to a receiver, which is null at the start of a part of a cascade.
  using Operand = NodeBox;
  Operand parseUnarySends(Operand receiver);
  Operand parseBinarySends(Operand receiver);
  Operand parseKeywordSend(Operand receiver);

  Node parsePrimary();
  Block parseBlock(const Position& position);
  Literal parseLiteral();
  Literal parseArrayElement();
  Literal parseArray();
  Literal parseByteArray();
  int parseIntegerUpTo(int largest);

  // Holds one level of nesting for as long as it lives.
  class Level {
   public:
    Level(Parser& parser, const Token& opening);
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() { --depth_; }

   private:
    int& depth_;
  };

  std::vector<Token> tokens_;
  std::size_t next_ = 0;
  int depth_ = 0;
};
