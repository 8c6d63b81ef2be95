/*
 * Reads the request from the command line, builds the image, and turns a failure into a message on
 * standard error and a failing exit status.
 */
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "mkimage/buildRequest.h"

int main(int argc, char** argv) {
  try {
    const BuildRequest request = parseBuildRequest({argv + 1, argv + argc});
    buildImage(readProgram(request), request);
    return EXIT_SUCCESS;
  } catch (const CompileErrors& errors) {
    std::cerr << errors.what() << '\n';
  } catch (const std::invalid_argument& error) {
    // Must come before the handler for std::exception, its base class, which would otherwise catch
    // these without printing the usage.
    std::cerr << "mkimage: " << error.what() << "\n\n" << kMkimageUsage;
  } catch (const std::exception& error) {
    std::cerr << "mkimage: " << error.what() << '\n';
  }
  return EXIT_FAILURE;
}
