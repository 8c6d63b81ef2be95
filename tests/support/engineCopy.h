// Copies of the engine under other names. Wine's settings and the sections of win.ini go by a
// program's name, so a copy can have its own without disturbing the tests that run beside it.
#pragma once

#include <string>

// Copies the engine to `path`, whose file name no other test may use, and answers the path. The
// copy finds itself on the given Windows: "nt40", "win95", or "win31", which reads as Win32s. An
// empty version leaves that to Wine. Only a copy in builtFile()'s folder sees the build's DLLs, the
// stand-in thunk partners among them. Throws on failure.
std::string copyOfEngine(const std::string& path, const std::string& windowsVersion = "");
