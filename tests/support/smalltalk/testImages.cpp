/*
 * Builds images from the kernel, the test classes and a test's own statements, and runs the engine
 * on them. Both builders start from testImageRequest, so they share the same base sources.
 */
#include "support/smalltalk/testImages.h"

#include <process.h>

#include <filesystem>

// SOURCE_ROOT must be a string literal, as it is joined to the slash at compile time.
std::string sourceFile(const std::string& path) { return SOURCE_ROOT "/" + path; }

BuildRequest testImageRequest(const std::string& image, const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"-o", image, sourceFile("smalltalk/kernel"),
                               sourceFile("tests/support/smalltalk/classes")};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return parseBuildRequest(all);
}

void buildTestImage(const std::string& image, const std::string& statements,
                    const std::vector<std::string>& arguments) {
  const BuildRequest request = testImageRequest(image, arguments);
  Program program = readProgram(request);
  addSource(program, {"main",
                      "Class { #name : #Main, #superclass : #Object }\n"
                      "Main class >> main [\n" +
                          statements + "\n]"});
  buildImage(std::move(program), request);
}

Outcome runSmalltalk(const std::string& statements, const std::string& engineOptions,
                     const std::vector<std::string>& arguments) {
  // The process id keeps apart tests that run at the same time in one folder.
  const std::string image = "test" + std::to_string(_getpid()) + ".im";
  buildTestImage(image, statements, arguments);
  Outcome outcome = runEngine("-NOLOGO " + engineOptions + " " + image);
  std::filesystem::remove(image);
  return outcome;
}
