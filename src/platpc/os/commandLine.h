// The command line: splitting it into words, applying its options and choosing the image.
#pragma once

#include <span>

// Splits `line` in place and answers how many of `words` it has filled; the rest are dropped. Only
// a blank separates words. A word may be quoted with ' or ", and an option's / becomes -.
std::size_t parseCommandLine(char* line, std::span<const char*> words);

// Applies the options up to the first word that names a readable image, and takes that image.
void applyCommandLine(const char* line);
