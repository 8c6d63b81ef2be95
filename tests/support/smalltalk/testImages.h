// Images for tests: the kernel and the classes beside this file, with the test's own source.
#pragma once

#include <string>
#include <vector>

#include "mkimage/buildRequest.h"
#include "support/launch.h"

// A file or folder of the source tree, such as "tests/stack/Probe.st".
std::string sourceFile(const std::string& path);

// The arguments are mkimage's: options, and further sources.
BuildRequest testImageRequest(const std::string& image, const std::vector<std::string>& arguments);

// Builds an image whose Main class >> main has the given body.
void buildTestImage(const std::string& image, const std::string& statements,
                    const std::vector<std::string>& arguments = {});

// Builds such an image in the current folder and runs it.
Outcome runSmalltalk(const std::string& statements, const std::string& engineOptions = "",
                     const std::vector<std::string>& arguments = {});
