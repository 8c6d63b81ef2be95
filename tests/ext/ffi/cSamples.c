/* C functions for the image to call, and to be called back by. The compiler that builds them is the
 * judge of how arguments and results travel. */

#include <errno.h>
#include <stdint.h>
#include <windows.h>

#define EXPORT __declspec(dllexport)

enum { kBefore = 11, kAfter = 22, kMisplaced = 0x2001, kUnbalanced = 0x2002 };

/* Has to be inlined: in a call of its own it would report its own frame's esp, not the caller's.
   The memory clobber keeps the compiler from moving loads and stores across it. */
static inline __attribute__((always_inline)) void* stackPointer(void) {
  void* esp;
  __asm__ volatile("movl %%esp, %0" : "=r"(esp) : : "memory");
  return esp;
}

static void require(int condition, DWORD code) {
  if (!condition) RaiseException(code, 0, 0, NULL);
}

/* Waits for the thread to end, so an argument on the caller's stack outlives its use. */
static void runOnNewThread(LPTHREAD_START_ROUTINE routine, void* argument) {
  HANDLE thread = CreateThread(NULL, 0, routine, argument, 0, NULL);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

/* ---- For each type and convention, a value travels between two ints ----
 *
 * echo answers it. relay has a callback answer it, and foreign does that on a thread of its own.
 * invoke has the first method of a COM object answer it. */

#define BALANCED(type, call)                      \
  void* before = stackPointer();                  \
  volatile type answer = call;                    \
  require(stackPointer() == before, kUnbalanced); \
  return answer

/* If a value takes up the wrong number of stack slots, echo finds something other than 22 in after
   and raises kMisplaced. Under __stdcall the callee pops: with int64_t a callback takes 4 + 8 + 4
   = 16 bytes, and one that popped 12 would leave the stack pointer 4 bytes off, which raises
   kUnbalanced. invoke follows object to its table, calls the first entry and passes object itself
   as the first argument. */
#define FAMILY(name, type, convention)                                   \
  typedef type(convention* Callback##name)(int, type, int);              \
  typedef type(convention* Method##name)(void*, int, type, int);         \
  typedef struct {                                                       \
    Callback##name callback;                                             \
    type value;                                                          \
  } Errand##name;                                                        \
                                                                         \
  EXPORT type convention echo##name(int before, type value, int after) { \
    require(before == kBefore && after == kAfter, kMisplaced);           \
    return value;                                                        \
  }                                                                      \
  EXPORT type relay##name(Callback##name callback, type value) {         \
    BALANCED(type, callback(kBefore, value, kAfter));                    \
  }                                                                      \
  static DWORD WINAPI runErrand##name(void* argument) {                  \
    Errand##name* errand = argument;                                     \
    errand->value = relay##name(errand->callback, errand->value);        \
    return 0;                                                            \
  }                                                                      \
  EXPORT type foreign##name(Callback##name callback, type value) {       \
    Errand##name errand = {callback, value};                             \
    runOnNewThread(runErrand##name, &errand);                            \
    return errand.value;                                                 \
  }                                                                      \
  EXPORT type invoke##name(Method##name** object, type value) {          \
    BALANCED(type, (*object)[0](object, kBefore, value, kAfter));        \
  }

#define BOTH_CONVENTIONS(name, type) \
  FAMILY(name##Cdecl, type, __cdecl) \
  FAMILY(name##Stdcall, type, __stdcall)

/* A char array needs no alignment, so the struct is exactly size bytes, but it is rounded up on
   the stack: 3 takes 4, 6 takes 8, 13 takes 16. On 32-bit Windows sizes 2 and 8 come back in
   registers, and 3, 6 and 13 through a hidden pointer. */
#define STRUCT(size)  \
  typedef struct {    \
    char bytes[size]; \
  } Bytes##size;      \
  BOTH_CONVENTIONS(Struct##size, Bytes##size)

BOTH_CONVENTIONS(Int1, int8_t)
BOTH_CONVENTIONS(Int2, int16_t)
BOTH_CONVENTIONS(Int4, int32_t)
BOTH_CONVENTIONS(Int8, int64_t)
BOTH_CONVENTIONS(Float, float)
BOTH_CONVENTIONS(Double, double)
STRUCT(2)
STRUCT(3)
STRUCT(6)
STRUCT(8)
STRUCT(13)

/* ---- Calls ---- */

EXPORT int identity(int value) { return value; }

/* Shows the order of the arguments: 1, 2, 3, 4, 5 answers 12345, and with the first two swapped
   21345. */
EXPORT int digits(int a, int b, int c, int d, int e) {
  return (((a * 10 + b) * 10 + c) * 10 + d) * 10 + e;
}

EXPORT int readAt(const volatile int* address) { return *address; }

EXPORT int answerWithErrno(int answer, int error) {
  errno = error;
  return answer;
}

EXPORT int answerWithLastError(int answer, DWORD error) {
  SetLastError(error);
  return answer;
}

/* ---- Callbacks ---- */

typedef int (*Callback)(void);

EXPORT void* stackAddress(void) { return stackPointer(); }

EXPORT int handlerCount(void) {
  int count = 0;
  /* fs:0 heads the thread's list of exception handlers. Each record starts with the link to the
     next, and -1 ends the list. */
  for (void** link = (void**)__readfsdword(0); link != (void**)-1; link = *link) ++count;
  return count;
}

/* Whether a callback leaves alone what the convention says that it must. */
EXPORT BOOL callKeepsState(Callback callback) {
  const DWORD handlers = __readfsdword(0);
  int ebx = 1, esi = 2, edi = 3;
  /* The callee must keep ebx, esi and edi, so they go in as 1, 2 and 3 and are read back. eax is
     an operand that is written too, since the call replaces the callback's address with its
     result. */
  __asm__ volatile("call *%3"
                   : "+b"(ebx), "+S"(esi), "+D"(edi), "+a"(callback)
                   :
                   : "ecx", "edx", "memory", "cc");
  return ebx == 1 && esi == 2 && edi == 3 && __readfsdword(0) == handlers;
}

EXPORT int readAfterCalling(Callback callback, const volatile int* address) {
  callback();
  /* Read only once the callback has returned, so the answer shows what the callback left there. */
  return *address;
}

EXPORT int sumOfCalls(Callback callback, int count) {
  int sum = 0;
  while (count-- > 0) sum += callback();
  return sum;
}

/* ---- Threads ---- */

typedef struct {
  Callback callback;
  int count;
  int sum;
} Errand;

static DWORD WINAPI runErrand(void* argument) {
  Errand* errand = argument;
  errand->sum = sumOfCalls(errand->callback, errand->count);
  return 0;
}

EXPORT int sumOfForeignCalls(Callback callback, int count) {
  Errand errand = {callback, count, 0};
  runOnNewThread(runErrand, &errand);
  return errand.sum;
}

/* Returns only when so many callers are inside at once. */
EXPORT int meet(volatile LONG* arrivals, LONG count) {
  /* Places start at 1. Nothing here lowers the counter, so it must be back at zero before it
     serves another meeting. */
  const LONG place = InterlockedIncrement(arrivals);
  while (*arrivals < count) Sleep(5);
  return place;
}

EXPORT int callAfterMeeting(volatile LONG* arrivals, Callback callback) {
  meet(arrivals, 2);
  return callback();
}

EXPORT int openHandleCount(void) {
  enum { kHandleStep = 4, kHighestHandle = 1000 };
  int count = 0;
  DWORD flags;
  /* Handle values are multiples of 4, so this tries 250 of them; handles above 1000 are not
     counted. */
  for (int handle = kHandleStep; handle <= kHighestHandle; handle += kHandleStep) {
    count += GetHandleInformation((HANDLE)handle, &flags) != 0;
  }
  return count;
}

/* ---- COM ---- */

static int WINAPI refuse(void* self) {
  (void)self;
  return E_NOTIMPL;
}

/* self[1] is the int after the 4-byte table pointer, which is the scale: with 100, a = 7 and b = 4
   answer 300. */
static int WINAPI scaledDifference(const int* self, int a, int b) { return self[1] * (a - b); }

EXPORT void* comObject(void) {
  /* The first three slots are where COM has QueryInterface, AddRef and Release, so the object's
     own method is at index 3. Table and object are static, so the pointer stays good after the
     return. */
  static void* functions[] = {refuse, refuse, refuse, scaledDifference};
  static struct {
    void** functions;
    int scale;
  } object = {functions, 100};
  return &object;
}
