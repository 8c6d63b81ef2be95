#include "engineCopy.h"

#include <windows.h>

#include <stdexcept>

#include "launch.h"

std::string copyOfEngine(const std::string& path, const std::string& windowsVersion) {
  if (!CopyFileA(builtFile("zbnt.exe").c_str(), path.c_str(), FALSE)) {
    throw std::runtime_error("cannot copy the engine to " + path);
  }
  if (windowsVersion.empty()) return path;
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  const std::string key = R"(Software\Wine\AppDefaults\)" + name;
  if (RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Version", REG_SZ, windowsVersion.c_str(),
                      windowsVersion.size() + 1) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot set the version of Windows for " + name);
  }
  return path;
}
