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
  return AddPrinterDriverExA(nullptr, 3, reinterpret_cast<BYTE*>(&driver),
                             APD_COPY_NEW_FILES | APD_COPY_FROM_DIRECTORY) &&
         AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&printer)) != nullptr &&
         SetDefaultPrinterA(name.c_str());
}
