/*
 * Turns each row of a table into methods of a generated class, builds them into an image, runs the
 * engine on it and reads the verdicts off its output. The row's number ties the two halves
 * together: addTable puts it into the selectors and the index that the image carries, and report
 * uses the number behind "@row " to find the row's text in the vector that addTable returned.
 */
#include "support/smalltalk/table.h"

#include <algorithm>
#include <iostream>
#include <span>
#include <sstream>

#include "mkimage/parser.h"
#include "support/smalltalk/testImages.h"

namespace {

using Tokens = std::span<const Token>;

// The parser gets its own tokens, closed by one that holds nothing but the position of what
// follows.
Parser parserOf(Tokens tokens, const Token& following) {
  std::vector<Token> closed(tokens.begin(), tokens.end());
  closed.push_back({.position = following.position});
  return Parser(std::move(closed));
}

// True for | a b |. A bare | | has only two tokens and is read as a row.
bool declaresVariables(Tokens row) {
  const auto isName = [](const Token& token) { return token.kind == Token::Kind::identifier; };
  return row.size() > 2 && row.front().is("|") && row.back().is("|") &&
         std::ranges::all_of(row.subspan(1, row.size() - 2), isName);
}

// Makes the class Table, with a method for each row and each answer. Answers the rows as written.
std::vector<std::string> addTable(Program& program, const Source& source) {
  const std::vector<Token> tokens = scan(source);
  const Name name{"Table", tokens.front().position};
  std::vector<Name> variables;
  std::vector<std::string> rows;
  std::string index;
  const auto addMethod = [&](const std::string& prefix, Parser parser) {
    // The number is that of the row being read, so rows may grow only after both of its methods
    // are added.
    const std::string selector = prefix + std::to_string(rows.size());
    try {
      program.methods.push_back({name, false, parser.parseExpressionMethod(selector)});
    } catch (const CompileError& error) {
      program.errors.add(error);  // and the next row is read, so that all are reported
    }
    return " " + selector;
  };

  // The last token only marks the end and belongs to no row. A row starts at a token in column 1,
  // so its further lines must be indented.
  const auto last = tokens.end() - 1;
  for (auto start = tokens.begin(), end = start; start != last; start = end) {
    end =
        std::find_if(start + 1, last, [](const Token& each) { return each.position.column == 1; });
    if (declaresVariables({start, end})) {
      for (const Token& each : Tokens(start + 1, end - 1))
        variables.push_back({each.text, each.position});
      continue;
    }
    // Without an arrow this is end, which is the next row's first token or the end mark, and so
    // can still be read for its position.
    const auto arrow = std::find_if(start, end, [](const Token& each) { return each.is("==>"); });
    // The first row adds ('0' row0 answer0), or ('0' row0 nil) if it has no arrow.
    index += " ('" + std::to_string(rows.size()) + "'" +
             addMethod("row", parserOf({start, arrow}, *arrow));
    index +=
        (arrow == end ? " nil" : addMethod("answer", parserOf({arrow + 1, end}, end[-1]))) + ")";
    rows.push_back(source.name + ":" + std::to_string(start->position.line) + ": " +
                   source.text.substr(start->offset, end[-1].endOffset() - start->offset));
  }
  program.classes.push_back({name, {"TestTable", name.position}, {}, variables, {}, {}});
  addSource(program, {"index",
                      "Class { #name : #Main, #superclass : #Object }"
                      "Main class >> main [ Table main ]"
                      "Table class >> rows [ ^#(" +
                          index + ") ]"});
  return rows;
}

// The lines that start with @ are TestTable's account of how far it has come.
bool report(const Outcome& outcome, const std::vector<std::string>& rows) {
  const std::string kRow = "@row ";
  std::string current = "before the first row";
  int failures = 0;
  bool finished = false;
  std::istringstream lines(outcome.output);
  for (std::string line; std::getline(lines, line);) {
    // The mark may stand behind text that the row before left without a line end: "abc@row 3"
    // prints abc and goes on to row 3.
    if (const std::size_t mark = line.find(kRow); mark != std::string::npos) {
      std::cout << line.substr(0, mark);
      current = rows.at(std::stoul(line.substr(mark + kRow.size())));
    } else if (line.ends_with("@failed")) {
      ++failures;
      std::cout << current << '\n';
    } else if (line.ends_with("@end")) {
      finished = true;
    } else {
      std::cout << line << '\n';
    }
  }
  for (const MessageBoxText& box : outcome.boxes)
    std::cout << '[' << box.title << "] " << box.text << '\n';
  // A clean exit status is not enough: without @end some rows may never have run.
  if (!finished || outcome.status != 0 || outcome.timedOut) {
    std::cout << "The engine " << (outcome.timedOut ? "ran out of time" : "ended") << ", status 0x"
              << std::hex << outcome.status << ", " << (finished ? "after" : "in") << '\n'
              << current << '\n';
    return false;
  }
  std::cout << failures << " of " << rows.size() << " rows failed\n";
  // An empty table fails too, and so does a run that put up a message box.
  return failures == 0 && !rows.empty() && outcome.boxes.empty();
}

}  // namespace

bool runTable(const TableRun& run) {
  const BuildRequest request = testImageRequest("table.im", run.imageArguments);
  Program program = readProgram(request);
  const std::vector<std::string> rows = addTable(program, run.table);
  buildImage(std::move(program), request);
  return report(::run({.program = run.engine,
                       .arguments = "-NOLOGO " + run.engineOptions + " " + request.imagePath,
                       .seconds = run.seconds}),
                rows);
}
