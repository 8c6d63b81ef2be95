/*
 * Parses by recursive descent over a token vector, with one method for each level of precedence.
 * An expression starts from a primary, and unary, binary and keyword sends then wrap it in turn,
 * each passing on the node built so far. The methods share the position next_, which moves forward
 * and never back, and the nesting depth that Level counts. A mistake ends the parse with a
 * CompileError at the current token.
 */
#include "mkimage/parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

namespace {

NodeBox boxed(Node node) { return NodeBox(new Node(std::move(node))); }

std::optional<Literal> constantNamed(std::string_view name) {
  if (name == "nil") return Literal{.kind = Literal::Kind::nil};
  if (name == "true") return Literal{.kind = Literal::Kind::trueValue};
  if (name == "false") return Literal{.kind = Literal::Kind::falseValue};
  return {};
}

}  // namespace

// Stays on the last token once it is reached, so callers can go on peeking and accepting at the
// end without leaving the vector. The reference stays valid because the tokens are not changed
// during a parse.
const Token& Parser::advance() { return at(Token::Kind::end) ? peek() : tokens_[next_++]; }

bool Parser::accept(std::string_view text) {
  if (!peek().is(text)) return false;
  advance();
  return true;
}

void Parser::expect(std::string_view text) {
  if (!accept(text)) expected("'" + std::string(text) + "'");
}

Name Parser::expectName(std::string_view role) {
  if (!at(Token::Kind::identifier) || isReservedWord(peek().text)) expected(role);
  const Token& token = advance();
  return {token.text, token.position};
}

void Parser::expected(std::string_view what) const {
  // A token that the scanner rejected carries its own message, which tells more than what the
  // parser expected here.
  if (at(Token::Kind::error)) throw CompileError(peek().position, *peek().error);
  const std::string found = at(Token::Kind::end) ? "the end" : "'" + peek().text + "'";
  throw CompileError(peek().position, "expected " + std::string(what) + " but found " + found);
}

Method Parser::parseMethod() {
  Method method;
  parsePattern(method);
  expect("[");
  parsePragmas(method);
  parseTemporaries(method.body);
  parsePragmas(method);
  method.body.statements = parseStatements();
  expect("]");
  return method;
}

Method Parser::parseExpressionMethod(std::string selector) {
  Method method;
  method.body.position = peek().position;
  method.selector = std::move(selector);
  parseTemporaries(method.body);
  // This check and the one for the end below ensure that there is a last statement:
  // parseStatements() answers none only if it stops at once, at the end or at a closing bracket or
  // brace.
  if (at(Token::Kind::end)) expected("an expression");
  method.body.statements = parseStatements();
  if (!at(Token::Kind::end)) expected("the end");
  Node& last = method.body.statements.back();
  if (last.as<Return>() == nullptr) {
    // The position is copied first, because the node is moved into the Return that then replaces
    // it.
    const Position position = last.position;
    last = Node{position, Return{boxed(std::move(last))}};
  }
  return method;
}

void Parser::parsePattern(Method& method) {
  method.body.position = peek().position;
  if (at(Token::Kind::identifier)) {
    method.selector = advance().text;
    return;
  }
  if (!at(Token::Kind::binary) && !at(Token::Kind::keyword)) expected("a selector");
  do {
    method.selector += advance().text;
    // "at: i put: v" gives the selector at:put: and two arguments. The test for a colon ends the
    // loop after one argument if the selector is binary, even if a keyword follows.
    method.body.arguments.push_back(expectName("an argument name"));
  } while (method.selector.back() == ':' && at(Token::Kind::keyword));
}

void Parser::parsePragmas(Method& method) {
  while (accept("<")) {
    if (accept("unwind")) {
      method.marksUnwind = true;
    } else if (!method.primitive && accept("primitive:")) {
      method.primitive = parseIntegerUpTo(UINT16_MAX);
      method.keepsFailureCode = accept("error:");
      if (method.keepsFailureCode) {
        auto& temporaries = method.body.temporaries;
        temporaries.insert(temporaries.begin(), expectName("a name for the failure code"));
      }
    } else {
      expected(method.primitive ? "'unwind'" : "'primitive:' or 'unwind'");
    }
    expect(">");
  }
}

void Parser::parseTemporaries(Block& block) {
  // The scanner reads two adjacent bars as one token, which here is an empty list of temporaries.
  if (accept("||")) return;
  if (accept("|")) parseTemporaryNames(block);
}

void Parser::parseTemporaryNames(Block& block) {
  while (!accept("|")) block.temporaries.push_back(expectName("a temporary's name or '|'"));
}

std::vector<Node> Parser::parseStatements() {
  const auto atClose = [&] { return at(Token::Kind::end) || peek().is("]") || peek().is("}"); };
  std::vector<Node> statements;
  while (!atClose()) {
    // Tested when another statement is about to start, so a period after the return is still
    // accepted.
    if (!statements.empty() && statements.back().as<Return>() != nullptr) {
      throw CompileError(peek().position, "nothing can follow a return");
    }
    statements.push_back(parseStatement());
    // The period separates statements and is optional after the last one.
    if (!atClose()) expect(".");
  }
  return statements;
}

Node Parser::parseStatement() {
  const Position position = peek().position;
  if (!accept("^")) return parseExpression();
  Return exit;
  exit.value = boxed(parseExpression());
  return {position, std::move(exit)};
}

// Throws before it counts the level. The destructor does not run for an object whose constructor
// threw, so the depth stays balanced.
Parser::Level::Level(Parser& parser, const Token& opening) : depth_(parser.depth_) {
  if (depth_ == kDeepestNesting) {
    throw CompileError(opening.position, "this is nested more than " +
                                             std::to_string(kDeepestNesting) + " levels deep");
  }
  ++depth_;
}

Node Parser::parseExpression() {
  const Level level(*this, peek());
  const Position position = peek().position;
  // Two tokens decide: a name is a target only if := comes next. The value is parsed by recursion,
  // so a := b := 3 assigns to b first.
  if (at(Token::Kind::identifier) && peek(1).is(":=")) {
    Assignment assignment;
    assignment.target = expectName("a variable to assign to");
    advance();
    assignment.value = boxed(parseExpression());
    return {position, std::move(assignment)};
  }
  Operand primary = boxed(parsePrimary());
  // Remembers the address of the primary. A message wraps it in a new node, so the same address
  // afterwards means that no message followed. A parenthesized send counts as a primary too, so (a
  // foo); bar is rejected.
  const Node* const bare = primary.get();
  const Operand expression = parseKeywordSend(std::move(primary));
  if (!peek().is(";")) return std::move(*expression);
  if (expression.get() == bare) expected("a message");
  return parseCascade(std::move(*expression));
}

Node Parser::parseCascade(Node first) {
  const Position position = first.position;
  Cascade cascade;
  // The cascade takes over the receiver of the outermost send. In "a foo bar; baz" that is the
  // value of "a foo", and both bar and baz go to it. The caller has made sure that the node is a
  // Send.
  cascade.receiver = std::move(std::get<Send>(first.form).receiver);
  cascade.parts.push_back(std::move(first));
  while (accept(";")) {
    const Operand part = parseKeywordSend(nullptr);
    // With a null receiver, null comes back when no message was there to read.
    if (!part) expected("a message");
    cascade.parts.push_back(std::move(*part));
  }
  return {position, std::move(cascade)};
}

Parser::Operand Parser::parseUnarySends(Operand receiver) {
  while (at(Token::Kind::identifier)) {
    const Token& selector = advance();
    // Each selector takes what came before as its receiver, so "a b c" sends c to the result of "a
    // b".
    receiver = boxed({selector.position, Send{std::move(receiver), selector.text, {}}});
  }
  return receiver;
}

Parser::Operand Parser::parseBinarySends(Operand receiver) {
  receiver = parseUnarySends(std::move(receiver));
  while (at(Token::Kind::binary)) {
    const Token& selector = advance();
    Send send{std::move(receiver), selector.text, {}};
    // The argument takes its unary sends but no binary ones, so operators group from the left: 3 +
    // 4 * 2 is 14.
    send.arguments.push_back(std::move(*parseUnarySends(boxed(parsePrimary()))));
    receiver = boxed({selector.position, std::move(send)});
  }
  return receiver;
}

Parser::Operand Parser::parseKeywordSend(Operand receiver) {
  receiver = parseBinarySends(std::move(receiver));
  if (!at(Token::Kind::keyword)) return receiver;
  const Position position = peek().position;
  Send send{std::move(receiver), {}, {}};
  // All keywords at this level join into one selector. Arguments stop before a keyword, so in "d
  // at: 1 put: 2 + 3" the put: belongs to the outer message and its argument is 5.
  while (at(Token::Kind::keyword)) {
    send.selector += advance().text;
    send.arguments.push_back(std::move(*parseBinarySends(boxed(parsePrimary()))));
  }
  return boxed({position, std::move(send)});
}

Node Parser::parsePrimary() {
  const Position position = peek().position;
  if (at(Token::Kind::identifier)) {
    const std::string& name = advance().text;
    if (auto constant = constantNamed(name)) return {position, std::move(*constant)};
    return {position, Name{name, position}};
  }
  if (accept("(")) {
    Node inner = parseExpression();
    expect(")");
    // Parentheses leave no node of their own.
    return inner;
  }
  if (accept("[")) return {position, parseBlock(position)};
  if (accept("{")) {
    Braces braces;
    while (!accept("}")) {
      braces.elements.push_back(parseExpression());
      // A period may also follow the last element, as in {1. 2.}.
      if (!peek().is("}") && !accept(".")) expected("'.' or '}'");
    }
    return {position, std::move(braces)};
  }
  return {position, parseLiteral()};
}

Block Parser::parseBlock(const Position& position) {
  Block block;
  block.position = position;
  while (accept(":")) block.arguments.push_back(expectName("an argument name"));
  if (!block.arguments.empty() && accept("||")) {
    // [:x || t | ...]: one bar ends the arguments and the other opens the temporaries
    parseTemporaryNames(block);
  } else {
    // A block with arguments and nothing else, such as [:x], needs no bar.
    if (!block.arguments.empty() && !peek().is("]")) expect("|");
    parseTemporaries(block);
  }
  block.statements = parseStatements();
  expect("]");
  return block;
}

// The minus must touch a number: "- 3" and "-$a" do not qualify. This is asked where an operand or
// array element is due, so in "3 -4" the minus is still a binary selector.
bool Parser::atNegativeNumber() const {
  if (!peek().is("-")) return false;
  const Token& number = peek(1);
  return number.kind == Token::Kind::literal && number.offset == peek().endOffset() &&
         std::isdigit(number.text.front()) != 0;
}

Literal Parser::parseLiteral() {
  if (accept("#(")) return parseArray();
  if (accept("#[")) return parseByteArray();
  const bool negative = atNegativeNumber();
  if (negative) advance();
  if (!at(Token::Kind::literal)) expected("an expression");
  Literal literal = advance().literal;
  literal.negative = negative;
  return literal;
}

// After its opening parenthesis.
Literal Parser::parseArray() {
  // The opening token has been consumed already, hence the step back to report its position.
  const Level level(*this, tokens_[next_ - 1]);
  Literal array{.kind = Literal::Kind::array};
  while (!accept(")")) array.elements.push_back(parseArrayElement());
  return array;
}

// Inside an array, symbols and inner arrays need no # of their own.
Literal Parser::parseArrayElement() {
  if (accept("(")) return parseArray();
  // Must precede the tests below, which would reject #( and #[ as punctuation and read the minus
  // of -3 as a symbol.
  if (at(Token::Kind::literal) || atNegativeNumber() || peek().is("#(") || peek().is("#[")) {
    return parseLiteral();
  }
  if (at(Token::Kind::punctuation) || at(Token::Kind::error) || at(Token::Kind::end)) {
    expected("a literal or ')'");
  }
  const Token* part = &advance();
  if (auto constant = constantNamed(part->text)) return *constant;
  std::string name = part->text;
  // Adjacent keywords form one symbol: at:put: is a single element, while "at: put:" is two.
  while (name.back() == ':' && at(Token::Kind::keyword) && peek().offset == part->endOffset()) {
    part = &advance();
    name += part->text;
  }
  return {.kind = Literal::Kind::symbol, .text = decodeUtf8(name)};
}

Literal Parser::parseByteArray() {
  Literal array{.kind = Literal::Kind::byteArray};
  while (!accept("]")) array.bytes += static_cast<char>(parseIntegerUpTo(UINT8_MAX));
  return array;
}

int Parser::parseIntegerUpTo(int largest) {
  // A token that is no literal holds one of kind nil, which has no integer value. No lower bound
  // is needed, because a minus sign is a token of its own.
  const std::optional<int> value = smallIntegerValue(peek().literal);
  if (!value || *value > largest) expected("an integer from 0 to " + std::to_string(largest));
  advance();
  return *value;
}
