#include "launch.h"

#include <windows.h>

#include <array>
#include <memory>
#include <set>
#include <stdexcept>

namespace {

using Handle = std::unique_ptr<void, decltype(&CloseHandle)>;

constexpr DWORD kPollMilliseconds = 20;
constexpr DWORD kWatchMilliseconds = 5000;
constexpr DWORD kPipeBytes = 1 << 20;
constexpr int kBoxTextControl = 0xFFFF;

std::string windowText(HWND window) {
  std::array<char, 4096> text{};
  DWORD_PTR length = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_NORMAL, 10'000, &length);
  return text.data();
}

class Child {
 public:
  explicit Child(const Launch& launch) : launch_(launch) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inheritable, kPipeBytes);
    pipe_.reset(readEnd);
    const Handle childsEnd(writeEnd, CloseHandle);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = startup.hStdError = writeEnd;

    std::string line = '"' + launch.program + '"';
    if (!launch.arguments.empty()) line += ' ' + launch.arguments;
    const char* directory = launch.directory.empty() ? nullptr : launch.directory.c_str();
    const DWORD group = launch.interrupt != nullptr ? CREATE_NEW_PROCESS_GROUP : 0;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, group, nullptr, directory,
                        &startup, &started)) {
      throw std::runtime_error("cannot start " + launch.program);
    }
    thread_.reset(started.hThread);
    process_.reset(started.hProcess);
    id_ = started.dwProcessId;
  }

  Outcome watch() {
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process_.get(), kPollMilliseconds) == WAIT_TIMEOUT) {
      collectOutput();
      dismissBoxes();
      if (launch_.seconds != 0 && GetTickCount() - start > launch_.seconds * 1000U) {
        outcome_.timedOut = true;
        takePlaces();
        watchWord();
        TerminateProcess(process_.get(), ERROR_TIMEOUT);
      }
      if (launch_.interrupt != nullptr && *launch_.interrupt && !outcome_.interrupted) {
        outcome_.interrupted = true;
        TerminateProcess(process_.get(), STATUS_CONTROL_C_EXIT);
      }
    }
    collectOutput();
    DWORD status = 0;
    GetExitCodeProcess(process_.get(), &status);
    outcome_.status = status;
    return outcome_;
  }

 private:
  void collectOutput() {
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return;
    std::string piece(waiting, '\0');
    ReadFile(pipe_.get(), piece.data(), waiting, &waiting, nullptr);
    piece.resize(waiting);
    std::erase(piece, '\r');
    outcome_.output += piece;
    if (launch_.onOutput) launch_.onOutput(piece);
  }

  void dismissBoxes() {
    for (HWND box = nullptr; (box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr;) {
      DWORD owner = 0;
      GetWindowThreadProcessId(box, &owner);
      if (owner != id_ || !IsWindowVisible(box) || !seen_.insert(box).second) continue;
      outcome_.boxes.push_back({windowText(box), windowText(GetDlgItem(box, kBoxTextControl))});
      if (launch_.onBox) launch_.onBox(outcome_.boxes.back());
      PostMessageA(box, WM_COMMAND, GetDlgItem(box, IDYES) != nullptr ? IDYES : IDOK, 0);
    }
  }

  // Where the main thread goes, so that one can tell a loop from a wait.
  void takePlaces() {
    constexpr int kPlaces = 10;
    for (int place = 0; place < kPlaces; ++place) {
      CONTEXT context{};
      context.ContextFlags = CONTEXT_CONTROL;
      if (SuspendThread(thread_.get()) == static_cast<DWORD>(-1)) return;
      if (GetThreadContext(thread_.get(), &context)) outcome_.lastPlaces.push_back(context.Eip);
      ResumeThread(thread_.get());
      readWatchedWord();
      Sleep(kPollMilliseconds);
    }
  }

  void watchWord() {
    if (launch_.watched == 0) return;
    for (DWORD waited = 0; waited < kWatchMilliseconds; waited += kPollMilliseconds) {
      readWatchedWord();
      Sleep(kPollMilliseconds);
    }
  }

  void readWatchedWord() {
    std::uint32_t word = 0;
    if (launch_.watched == 0 ||
        !ReadProcessMemory(process_.get(), reinterpret_cast<const void*>(launch_.watched), &word,
                           sizeof word, nullptr)) {
      return;
    }
    outcome_.watchedWords.push_back(word);
  }

  const Launch& launch_;
  Handle process_{nullptr, CloseHandle};
  Handle thread_{nullptr, CloseHandle};
  Handle pipe_{nullptr, CloseHandle};
  DWORD id_ = 0;
  std::set<HWND> seen_;
  Outcome outcome_;
};

}  // namespace

Outcome run(const Launch& launch) { return Child(launch).watch(); }

std::string builtFile(const std::string& name) {
  std::array<char, MAX_PATH> self{};
  GetModuleFileNameA(nullptr, self.data(), self.size());
  const std::string path = self.data();
  return path.substr(0, path.rfind('\\') + 1) + name;
}
