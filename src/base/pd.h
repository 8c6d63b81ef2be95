// All that the portable engine asks of the platform; src/platpc answers it on Windows. Everything
// here runs on the main thread unless it says otherwise.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "base/oop.h"
#include "base/options.h"
#include "base/registry.h"

// ---- Exit and reports ----

[[noreturn]] void pdExit(Word status);
void pdInvokeDebugger();

enum class Channel { messageBox, console };

void pdPrint(Channel channel, bool newline, const char* text);
const char* pdErrorString(int errorNumber);

enum class DebugStream { standardError, standardOutput };

// Opens the console if need be.
std::FILE* pdDebugLog(DebugStream stream);

// ---- Floating point ----

// Set when a floating-point exception reaches the platform's handler; whoever tests it clears it.
inline volatile bool mathErrorFlag = false;

// ---- Address space ----

enum class Protection { readWrite, readWriteExecute };

// What the spaces of the loaded image take. It sizes the one reservation of pdMoreMemory.
inline Word totalInitialAllocBytes = 0;

Word pdGetPagesize();

// Commits the next pages of the reservation, for good; 0 when it is used up.
Address pdMoreMemory(Word bytes, Protection protection);

// A region of its own, of whole pages, at or above `lowest`; empty when there is none.
std::span<Byte> pdMapMemory(Word bytes, Address lowest, Protection protection);
bool pdUnmapMemory(Address region, Word bytes);

// How memory outside the heap is reached. Every kind but far16 (16:16 addresses of the 16-bit side)
// is ordinary memory of this process.
enum class MemoryKind : std::int32_t { far16 = 12, process = 13 };

// 0 when there is none.
Address pdAllocMemory(Word bytes, MemoryKind kind);
void pdFreeMemory(Address address, MemoryKind kind);

// These survive a bad address, and then answer nothing or false; a copy may be partly done.
std::optional<Word> pdStringLength(Address string, MemoryKind kind);
bool pdCopyFromExternalHeap(void* destination, Address source, MemoryKind kind, Word bytes);
bool pdCopyToExternalHeap(Address destination, const void* source, MemoryKind kind, Word bytes);

// ---- The image file ----

// The system's code for what went wrong, or 0.
using OsError = std::int32_t;

enum class ImageAccess { reading, writing };

// One image file is open at a time, and is read or written from start to end. Opening one for
// writing leaves a file of that name as it is: the bytes go into a draft beside it, which
// pdBlessSnapshot puts in its place or pdDiscardSnapshot removes.
OsError pdOpenImage(const char* name, ImageAccess access);
std::uint64_t pdImageBytes();
OsError pdCloseImage();  // harmless if none is open

// The system's code for a name that holds a character that its code page lacks.
extern const OsError kNotInCodePage;

// Answers how many bytes it read.
Word pdRead(std::span<Byte> buffer);

// Writes all of the bytes through to the disk. A short write that the system does not explain is
// kShortWrite.
constexpr OsError kShortWrite = -1;
OsError pdWrite(std::span<const Byte> bytes);

// Lets the closed draft replace the named file, provided that it has the expected size. When it has
// not, the answer is false and `error` is 0.
bool pdBlessSnapshot(const char* name, Word expectedBytes, OsError& error);
void pdDiscardSnapshot();

// The low 32 bits of a file's size. `error` may be 0 even when there is no answer.
std::optional<Word> bFileSize(const char* name, OsError& error);

// ---- Clocks, the alarm and idling ----

void pdInitTime();
Word pdMillisecondClock();  // since pdInitTime; wraps
Word pdSecondClock();       // since 1 January 1901

// Arms the one alarm, which raises Request::timer when it is due.
void pdSignalAtMilliseconds(Word when);
void pdTerminateTimer();

// Pumps window messages and looks at the alarm, at its own pace.
void pdSynchronizeInput();

// Waits until something may have happened that could ready a process.
void pdBlockUntilEvent();

// While this slot holds a Semaphore, the two above signal it instead of pumping or waiting. The
// process that it wakes does their work through letCallbacksHappen(), where callbacks can run.
inline Slot callbackSemaphoreX = Slot::none;

void letCallbacksHappen();

// ---- What the machine can do ----

int pdFPUType();  // 0 unless floating-point primitives may be translated
bool pdSupportNBAPI();

// ---- The display ----

void pdHerald(const char* text);
void pdReportVersion(const VersionBytes& engine, const VersionBytes& signature,
                     const VersionBytes& thumbprint);

// The name of the platform's encoding, and its table from bytes to character codes, which typed
// characters go through. Each call fills the table afresh, by the choice between the two maps.
struct StringEncoding {
  const char* name;
  std::array<std::uint16_t, 256>* characterMap;
};

StringEncoding pdStringEncoding(bool unicodeRequested);

// Registers the primitives for windows, drawing, fonts, cursors and printers.
void initWindowPrimitives();

// Opens the display and answers its handle.
Word pdInitWindow(const char* displayName);

// Releases sockets, windows and everything else that the image holds.
bool pdTerminateWindow();

// The bytes of the raw message that travels with each input event.
Word pdSizeOfEvent();

void pdRingBell();
void pdMoveMouse(int x, int y);

// A copy of the clipboard's text, good until pdGetSelectionDone(); empty when there is none.
std::string_view pdGetSelection();
void pdGetSelectionDone();
bool pdSetSelection(std::string_view text);

// ---- Files and sockets ----

// Registers the primitives on files, directories and sockets.
void initNewIO();

// ---- Calls to and from C ----

struct CCall;
struct CallErrorBlock;
struct CallbackSignature;
struct ComEntry;
struct NBAPICallBlock;
struct QueuedCallback;

// Converts the arguments and calls. `resultObject` names the object that takes a pointer or struct
// result. A threaded call answers the Semaphore on which the process is to wait. On failure the
// answer is none and `error` says why.
Oop pdCallC(const CCall& call, Oop& resultObject, CallErrorBlock& error);

// Makes the call that pdCallC has laid out in a block, on the block's thread. The block may be
// replaced while the function calls back.
void NBAPIInnerCall(NBAPICallBlock* const& block);

// Zeroed memory in which code can run; 0 when there is none. It is freed once no call is inside it.
Address pdAllocCode(Word bytes);
void pdFreeCode(Address block);

// Tells that the calls into such code whose frames lie below `stack` will never return.
void pdAbandonCallsBelow(Address stack);

// 0 for an unsupported argument kind or when there is no memory.
Address pdThunkCreate(const CallbackSignature& signature);
void pdThunkDestroy(Address thunk, Word flags);

// The main thread's two halves of a callback that waits on another thread: the bytes of its
// arguments (or nil), and handing over the answer.
Oop NBAPICallbackArguments(const QueuedCallback& callback);
void NBAPIReapCallbackReturn(QueuedCallback& callback, Oop answer);

// The words of code that an entry of a COM method table needs; nothing for flags that allow none.
std::optional<Word> pdCOMMethodThunkSize(Word flags);

// Writes the code that leads to the entry behind it; false for an unsupported argument kind.
bool pdCOMPlaceThunkInto(Address destination, Word flags, const ComEntry& entry);

// The head of the thread's chain of exception handlers.
Address pdExceptionHandlers();
void pdSetExceptionHandlers(Address handlers);

// ---- Threads; all but the first work on any thread ----

void pdInitThreads();

// One lock, which its holder may take again.
void pdLockThreadList();
void pdUnlockThreadList();

Word pdCurrentThreadId();
void NBAPIYield();

// A word of the calling thread's own; null at first.
void* pdThreadRecord();
void pdSetThreadRecord(void* record);

// Ends the main thread's wait for window messages.
enum class Wake { ifBlocked, always };
void pdWakeThread(Word threadId, Wake when);

using OsSemaphore = void*;

OsSemaphore NewSemaphore();  // null on failure
void DestroySemaphore(OsSemaphore semaphore);
void pdSignalSemaphore(OsSemaphore semaphore);
bool pdWaitForSemaphore(OsSemaphore semaphore, Word milliseconds);  // false when the time is up

using OsThread = void*;
using ThreadRoutine = unsigned(__stdcall*)(void* argument);

// Null on failure. The thread runs once it is started, at a priority above the main thread's.
OsThread NewThread(ThreadRoutine routine, void* argument, Word& threadId);
bool pdStartThread(OsThread thread);
void ReallyKillOtherThread(OsThread thread);
void pdCloseThread(OsThread thread);

// ---- Libraries ----

// Binds the partner for 16-bit calls, where Windows has them, and registers the primitives that
// load libraries.
void initDynamicLoadPrimitives();

// Enters the platform's own C functions in the link registry.
void UPInitInternalLinkRegistry();
