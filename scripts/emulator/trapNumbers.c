// Preloaded into Wine when it runs under QEMU. Wine tells one processor fault from another by the
// trap number in a signal's context, which QEMU leaves at -1; this fills it in from the signal.
#define _GNU_SOURCE
#include <signal.h>
#include <stdlib.h>
#include <ucontext.h>

enum Trap {
  kNoTrap = -1,
  kDivideError = 0,
  kSingleStep = 1,
  kBreakpoint = 3,
  kInvalidOpcode = 6,
  kSegmentNotPresent = 11,
  kProtectionFault = 13,
  kPageFault = 14,
  kFloatingPointError = 16,
};

int __sigaction(int number, const struct sigaction* action, struct sigaction* previous);

static void (*handlers[NSIG])(int, siginfo_t*, void*);

static enum Trap trapFor(int number, int code) {
  switch (number) {
    case SIGSEGV: return code == SI_KERNEL ? kProtectionFault : kPageFault;
    case SIGILL: return kInvalidOpcode;
    case SIGBUS: return kSegmentNotPresent;
    case SIGTRAP: return code == SI_KERNEL ? kBreakpoint : kSingleStep;
    case SIGFPE: return code == FPE_INTDIV ? kDivideError : kFloatingPointError;
    default: return kNoTrap;
  }
}

static void handleWithTrapNumber(int number, siginfo_t* info, void* context) {
  greg_t* trap = &((ucontext_t*)context)->uc_mcontext.gregs[REG_TRAPNO];
  if (*trap == kNoTrap) *trap = trapFor(number, info->si_code);
  handlers[number](number, info, context);
}

int sigaction(int number, const struct sigaction* action, struct sigaction* previous) {
  if (action == NULL || (action->sa_flags & SA_SIGINFO) == 0 || trapFor(number, 0) == kNoTrap) {
    return __sigaction(number, action, previous);
  }
  struct sigaction wrapped = *action;
  handlers[number] = action->sa_sigaction;
  wrapped.sa_sigaction = handleWithTrapNumber;
  return __sigaction(number, &wrapped, previous);
}

// The 64-bit programs that Wine starts could not load this library.
__attribute__((constructor)) static void keepFromChildren(void) { unsetenv("LD_PRELOAD"); }
