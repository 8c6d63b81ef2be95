// What the tests of the display need from outside the engine: Unix commands, a count of GDI objects
// and a printer. Desktop.st calls these.
#include <windows.h>
#include <winspool.h>

#include <array>
#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#define EXPORT extern "C" __declspec(dllexport)

// Answers the command's status when it has ended.
EXPORT int shell(const char* command) {
  using Spawn = LONG(WINAPI*)(const char* const* arguments, BOOL wait);
  const auto spawn =
      std::bit_cast<Spawn>(GetProcAddress(GetModuleHandleA("ntdll"), "__wine_unix_spawnvp"));
  const std::array<const char*, 4> arguments = {"/bin/sh", "-c", command, nullptr};
  return spawn(arguments.data(), TRUE);
}

// Copies what the command prints, and answers its length.
EXPORT int outputOf(const char* command, char* output, int room) {
  shell(("(" + std::string(command) + ") >output.txt").c_str());
  return std::ifstream("output.txt", std::ios::binary).read(output, room).gcount();
}

// Returns at once, and runs the command as soon as a drag has covered the screen or, on Win32s,
// made a window to hold the capture.
EXPORT void shellDuringDrag(const char* command) {
  std::thread([line = std::string(command)] {
    while (!IsWindowVisible(FindWindowA("PXST4", nullptr)) && !FindWindowA("PXST", "PXST"))
      Sleep(10);
    shell(line.c_str());
  }).detach();
}

// Wine keeps no count, but takes a bare index for a handle.
EXPORT int gdiObjectCount() {
  int count = 0;
  for (int index = 1; index <= 0xFFFF; ++index) {
    if (GetObjectType(std::bit_cast<HGDIOBJ>(index)) != 0) ++count;
  }
  return count;
}

// A program that finds itself on Windows 95 or Win32s looks for the printer's driver and print
// processor where that Windows keeps them, so they are copied there from where NT keeps them.
bool copyForWindows4(const std::filesystem::path& system) {
  const std::filesystem::path spool = system / "spool";
  const std::filesystem::path copies[][2] = {
      {spool / "drivers" / "w32x86" / "3" / "wineps.drv",
       spool / "drivers" / "win40" / "3" / "wineps.drv"},
      {spool / "prtprocs" / "w32x86" / "winprint.dll",
       spool / "prtprocs" / "win40" / "winprint.dll"},
  };
  std::error_code error;
  for (const auto& [from, to] : copies) {
    std::filesystem::create_directories(to.parent_path(), error);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::skip_existing, error);
    if (!std::filesystem::exists(to)) return false;
  }
  return true;
}

// Makes the default printer one that leaves each job, as PostScript, in job.ps.
EXPORT BOOL addPrinter() {
  std::array<char, MAX_PATH> system{};
  GetSystemDirectoryA(system.data(), system.size());
  std::string name = "Paper";
  std::string driverFile = std::string(system.data()) + "\\wineps.drv";
  std::string dataFile = std::filesystem::absolute(PRINTER_DESCRIPTION).make_preferred().string();
  std::string processor = "WinPrint";
  std::string dataType = "RAW";
  std::string port = std::filesystem::absolute("job.ps").generic_string().substr(sizeof "Z:" - 1);

  DRIVER_INFO_3A driver{};
  driver.cVersion = 3;
  driver.pName = name.data();
  driver.pDriverPath = driver.pConfigFile = driverFile.data();
  driver.pDataFile = dataFile.data();
  PRINTER_INFO_2A printer{};
  printer.pPrinterName = printer.pDriverName = name.data();
  printer.pPortName = port.data();
  printer.pPrintProcessor = processor.data();
  printer.pDatatype = dataType.data();
  // The driver goes where NT keeps it, and where the Windows that the program finds keeps it.
  std::string nt = "Windows NT x86";
  for (char* environment : {nt.data(), static_cast<char*>(nullptr)}) {
    driver.pEnvironment = environment;
    if (!AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&driver),
                             APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY)) {
      return FALSE;
    }
  }
  return copyForWindows4(system.data()) &&
         AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&printer)) != nullptr &&
         SetDefaultPrinterA(name.c_str());
}
