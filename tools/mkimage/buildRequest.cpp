/*
 * Turns the image builder's command line into a BuildRequest and carries it out. parseBuildRequest
 * sets the usual sizes first and then lets the words override them from left to right; bad input
 * ends in std::invalid_argument. readProgram gathers the sources, and buildImage compiles them
 * into an object graph, settles the space of its objects and writes the image. One option table
 * serves the defaults, the single sizes and --cramped.
 */
#include "mkimage/buildRequest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "mkimage/imageBuilder.h"
#include "mman/image/spaceSizes.h"

namespace {

constexpr std::uint64_t kKilobyte = 1024;
constexpr std::uint64_t kMegabyte = kKilobyte * kKilobyte;
constexpr std::uint64_t kLargestSpace = 1024 * kMegabyte;

struct SizeOption {
  std::string_view name;
  Word space;
  std::uint64_t usualBytes;
  // False for the large space and the headroom, which keep their size under --cramped.
  bool shrinksWhenCramped;
};

// Pages that are never touched cost nothing, so these can be generous, but for eden: a smaller one
// scavenges more often, and a bigger one takes allocation out of the processor's last cache, each
// costing more than it saves. The code zone doubles as the full collection's mark stack.
constexpr auto kSizeOptions = std::to_array<SizeOption>({
    {"--eden", SizedSpace::eden, 4 * kMegabyte, true},
    {"--survivor", SizedSpace::survivor, 2 * kMegabyte, true},
    {"--large", SizedSpace::large, 4 * kMegabyte, false},
    {"--stack", SizedSpace::stackZone, kMegabyte, true},
    {"--code", SizedSpace::nMethodZone, 4 * kMegabyte, true},
    {"--headroom", SizedSpace::headroom, 32 * kMegabyte, false},
});

// The factor measures a size against the space's default, with kUnitSizeFactor for a whole one.
// Multiplying first keeps the fraction, and rounding up keeps a nonzero request from becoming 0,
// while 0 stays 0.
void setSize(ImageOptions& options, Word space, std::uint64_t bytes) {
  const Word unit = kDefaultSpaceBytes.at(space);
  options.sizeFactors.at(space) = ((bytes * kUnitSizeFactor) + unit - 1) / unit;
}

// 2K gives 2048, while 2k, 2KB, -1 and an empty text throw. The number has 32 bits, so even its
// product with a megabyte fits in amount and can still be compared with the limit.
std::uint64_t parseAmount(std::string_view text) {
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
  const std::string_view suffix(end, text.end());
  const std::uint64_t amount = number * (suffix == "M" ? kMegabyte : suffix == "K" ? kKilobyte : 1);
  if (error != std::errc{} || amount > kLargestSpace ||
      (!suffix.empty() && suffix != "K" && suffix != "M")) {
    throw std::invalid_argument(std::string(text) + " is not a size up to 1024M");
  }
  return amount;
}

}  // namespace

BuildRequest parseBuildRequest(const std::vector<std::string>& arguments) {
  BuildRequest request;
  ImageOptions& options = request.options;
  for (const SizeOption& size : kSizeOptions) setSize(options, size.space, size.usualBytes);

  // Later words win: --cramped --eden 8M has an eden of 8M, but --eden 8M --cramped has the least
  // one.
  for (auto next = arguments.begin(); next != arguments.end();) {
    const std::string& word = *next++;
    const auto value = [&] {
      if (next == arguments.end()) throw std::invalid_argument(word + " needs a value");
      return *next++;
    };
    if (const auto* const size = std::ranges::find(kSizeOptions, word, &SizeOption::name);
        size != kSizeOptions.end()) {
      setSize(options, size->space, parseAmount(value()));
    } else if (word == "--cramped") {
      for (const SizeOption& each : kSizeOptions) {
        if (each.shrinksWhenCramped) setSize(options, each.space, 0);
      }
    } else if (word == "--perm") {
      request.space = Space::perm;
    } else if (word == "--segments") {
      options.oldSegments = static_cast<int>(parseAmount(value()));
    } else if (word == "--big-endian") {
      options.bigEndian = true;
    } else if (word == "--type7") {
      options.type7 = true;
    } else if (word == "-o") {
      request.imagePath = value();
    } else if (word.starts_with('-')) {
      throw std::invalid_argument("there is no option " + word);
    } else {
      request.sourcePaths.push_back(word);
    }
  }
  if (request.imagePath.empty()) throw std::invalid_argument("-o must name the image");
  return request;
}

Program readProgram(const BuildRequest& request) {
  Program program;
  for (const std::string& path : request.sourcePaths) addPath(program, path);
  return program;
}

void buildImage(Program program, const BuildRequest& request) {
  ObjectGraph graph;
  ImageOptions options = request.options;
  // This has to come first, as it fills the graph that the loop runs over and yields the hash that
  // writeImage gets with the options.
  options.lastHash = assembleImage(program, graph);
  for (const Oop object : graph.objects()) graph[object].space = request.space;
  writeImage(graph, options, request.imagePath);
}
