#include "platpc/os/guard.h"

#include <array>

namespace {

struct Guard {
  ExceptionRegistration registration;
  std::array<void*, 5> landing;  // the buffer of __builtin_setjmp
  volatile DWORD code;
};

// Gives the handlers inside the guard their chance to clean up. RtlUnwind keeps no register but the
// stack pointer, so it cannot be called as an ordinary function.
void unwindTo(ExceptionRegistration* registration) {
  asm volatile(
      "pushl %%ebp\n"
      "pushl $0\n"
      "pushl $0\n"
      "pushl $1f\n"
      "pushl %0\n"
      "call _RtlUnwind@16\n"
      "1: popl %%ebp"
      : "+a"(registration)
      :
      : "ebx", "ecx", "edx", "esi", "edi", "memory");
}

EXCEPTION_DISPOSITION __cdecl landInGuard(EXCEPTION_RECORD* record,
                                          ExceptionRegistration* registration, CONTEXT* context,
                                          void* /*dispatcher*/) {
  if (isUnwinding(*record)) return ExceptionContinueSearch;
  auto* guard = reinterpret_cast<Guard*>(registration);
  guard->code = record->ExceptionCode;
  const auto controlWord = static_cast<WORD>(context->FloatSave.ControlWord);
  unwindTo(registration);
  // The body may have left operands on the floating-point stack.
  asm volatile("fninit\nfldcw %0" : : "m"(controlWord));
  __builtin_longjmp(guard->landing.data(), 1);
}

}  // namespace

std::optional<DWORD> runGuarded(void (*body)(void*), void* argument) {
  Guard guard{{exceptionChain(), landInGuard}, {}, 0};
  if (__builtin_setjmp(guard.landing.data()) != 0) {
    setExceptionChain(guard.registration.outer);
    return DWORD{guard.code};
  }
  setExceptionChain(&guard.registration);
  body(argument);
  setExceptionChain(guard.registration.outer);
  return std::nullopt;
}
