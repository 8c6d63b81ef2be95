// A fatal report reaches whoever runs the engine, and the engine ends with its status, even when
// the address space has no room left for a message box.
#include <gtest/gtest.h>

#include <regex>

#include "support/files.h"
#include "support/smalltalk/testImages.h"

namespace {

// It takes all the address space there is, as a library in the process might, and then fills memory
// with the memory policy looking away, until the scavenger finds no room.
const char* const kExhausting = R"(
	| reserve size list |
	reserve := CFunction named: 'VirtualAlloc' in: 'kernel32' types: #(uint uint uint uint uint).
	size := 1 bitShift: 28.
	[ size >= 65536 ] whileTrue: [
		[ (reserve callWith: { 0. size. 16r2000. 1 }) ~= 0 ] whileTrue: [ ].
		size := size // 2 ].
	ObjectMemory signal: Semaphore new objects: 0 bytes: 0.
	[ list := { list. 1. 2 } ] repeat)";

TEST(FatalReport, EndsTheEngineWhenNoBoxCanBeMade) {
  constexpr std::uint32_t kOutOfMemory = 0x460C;
  buildTestImage("exhausting.im", kExhausting);
  const std::size_t logged = contentsOf("wine.log").size();
  const Outcome outcome =
      run({.program = builtFile("zbnt.exe"), .arguments = "-NOLOGO exhausting.im", .seconds = 60});
  ASSERT_FALSE(outcome.timedOut) << outcome.output;
  EXPECT_EQ(outcome.status, kOutOfMemory) << outcome.output;
  EXPECT_NE(outcome.output.find("mman/mmScavenge"), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("Out of memory."), std::string::npos) << outcome.output;
  // The event log's entry carries the report that no box showed.
  const std::regex withText("ReportEvent. .*,0x0001,0x0000,0x0*460c,[^,]*,0x0000,0x0*[1-9a-f]");
  EXPECT_TRUE(std::regex_search(contentsOf("wine.log").substr(logged), withText));
}

}  // namespace
