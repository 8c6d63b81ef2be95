// Structured exception handling by hand, as the compiler has no __try. Windows keeps a thread's
// handlers in a chain of records on its stack; whoever discards C frames by a jump must put the
// head of that chain back.
#pragma once

#include <windows.h>

#include <optional>

struct ExceptionRegistration;

using ExceptionHandler = EXCEPTION_DISPOSITION(__cdecl*)(EXCEPTION_RECORD*, ExceptionRegistration*,
                                                         CONTEXT*, void*);

struct ExceptionRegistration {
  ExceptionRegistration* outer;
  ExceptionHandler handler;
};

inline ExceptionRegistration* exceptionChain() {
  ExceptionRegistration* head = nullptr;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

inline void setExceptionChain(ExceptionRegistration* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// Whether a handler is being told that its frame is about to be discarded.
inline bool isUnwinding(const EXCEPTION_RECORD& record) {
  constexpr DWORD kUnwindingFlags = 6;
  return (record.ExceptionFlags & kUnwindingFlags) != 0;
}

// Runs body(argument), and answers the code of the exception that ended it, if one did. The body's
// frames are then discarded without running their destructors. Works on any thread.
std::optional<DWORD> runGuarded(void (*body)(void*), void* argument);

template <typename Body>
std::optional<DWORD> runGuarded(Body body) {
  return runGuarded([](void* closure) { (*static_cast<Body*>(closure))(); }, &body);
}
