// Tokens to syntax trees: Smalltalk-80 methods, with braces for arrays made at run time and the
// pragmas <primitive: N>, <primitive: N error: name> and <unwind>.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mkimage/scanner.h"
#include "mkimage/syntax.h"

class Parser {
 public:
  // The last token must be of kind end.
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // A message pattern and a body in square brackets.
  Method parseMethod();

  // Temporaries and statements up to the end of the tokens, as a method that answers the value of
  // the last statement.
  Method parseExpressionMethod(std::string selector);

  // For readers of the text around methods.
  [[nodiscard]] const Token& peek() const { return tokens_[next_]; }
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
  using Operand = std::unique_ptr<Node>;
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

  std::vector<Token> tokens_;
  std::size_t next_ = 0;
};
