/*
 * Frees chains of sends without recursion, and answers what kind of word a name or selector is.
 */
#include "mkimage/syntax.h"

#include <algorithm>
#include <array>
#include <cctype>

void FreeNode::operator()(Node* node) const {
  while (node != nullptr) {
    auto* const send = std::get_if<Send>(&node->form);
    // The receiver is taken out before the delete, as the node's destructor would otherwise free
    // it by recursion.
    Node* const receiver = send != nullptr ? send->receiver.release() : nullptr;
    delete node;
    node = receiver;
  }
}

bool isReservedWord(std::string_view name) {
  constexpr auto kReservedWords =
      std::to_array<std::string_view>({"self", "super", "nil", "true", "false", "thisContext"});
  return std::ranges::find(kReservedWords, name) != kReservedWords.end();
}

bool isIdentifier(std::string_view name) {
  const auto isLetter = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  const auto isAlphanumeric = [&](char c) {
    return isLetter(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
  };
  return !name.empty() && isLetter(name.front()) && std::ranges::all_of(name, isAlphanumeric);
}

// The selector must not be empty. `at:put:` has two colons and so two arguments, `size` has none,
// and `+` is binary and has one.
int argumentCountOf(std::string_view selector) {
  const bool isBinary = std::isalpha(selector.front()) == 0 && selector.front() != '_';
  return isBinary ? 1 : static_cast<int>(std::ranges::count(selector, ':'));
}
