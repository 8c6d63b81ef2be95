/*
 * Gives the engine a set of primitives that cross the border between C and Smalltalk in every way
 * the tests need. Loading hands over the two function tables, `up` first and then `qv`, and the
 * second step registers the primitives by number. Some of them run the checks of objectChecks.c,
 * while those here end in various ways, send messages, signal from another thread and store young
 * objects. Settings pass from one primitive to the next in static variables, so a test must call
 * them in order.
 */
#include "probe.h"

#include <stdarg.h>
#include <windows.h>

const qvFunctions* qv;
const upFunctions* up;

/* ---- Ways to end a primitive ---- */

enum Ending { byReturning, byZero, byUpReturn, byUpFail };

/* These are set by `prepare` and read by the next call of `operands`, whose C signature cannot
   tell how many arguments it got. The count includes the receiver. */
static int operandCount;
static enum Ending ending;
static int sendsFirst;

static stOop operands(stOop self, ...);

/* Registers `operands` under the receiver's number, for so many arguments. */
static stOop addOperands(stOop number, stOop argumentCount) {
  /* The argument count given here must match the one given to `prepare`, or `operands` would read
     more or fewer arguments than were passed. */
  return qv->qvCtoQVbool(qv->qvAddPrimitive(up->UPSTtoCint(number), (qvPrimitive)operands,
                                            up->UPSTtoCint(argumentCount)));
}

static stOop prepare(stOop count, stOop how, stOop sends) {
  operandCount = up->UPSTtoCint(count) + 1;
  ending = up->UPSTtoCint(how);
  sendsFirst = up->UPSTtoCbool(sends);
  return count;
}

/* Makes an Array of the receiver and the arguments, and ends as it was prepared to. */
static stOop operands(stOop self, ...) {
  /* The Array is filled with the receiver, so element 1 is right already and the loop starts at 2.
     For three arguments, operandCount is 4 and elements 2 to 4 are stored. */
  stOop result = qv->qvAllocArray(self, operandCount);
  va_list arguments;
  va_start(arguments, self);
  for (int i = 2; i <= operandCount; ++i) qv->qvBasicAtPut(result, i, va_arg(arguments, stOop));
  va_end(arguments);
  if (sendsFirst) {
    /* The comparison relies on the order of the enum: the first two endings send through QV, the
       others through UP. */
    result = (ending < byUpReturn ? qv->qvCSendMessage0 : up->UPCSendMessage0)(
        result, "afterScavenging", NULL, qv->qvNil());
  }
  if (ending == byUpReturn) up->UPreturnHandle(result);
  if (ending == byUpFail) up->UPfail(77);
  /* The ending byZero answers 0 with no failure reported by this function. */
  return ending == byReturning ? result : 0;
}

/* ---- The failures of UP ---- */

static int handledCode;

static void noteError(int code) { handledCode = code; }

/* Reading clears the code, so a later 0 means that no error has been noted since. */
static stOop takeHandledCode(stOop self) {
  (void)self;
  const int code = handledCode;
  handledCode = 0;
  return up->UPCtoSTint(code);
}

static stOop leaveThroughUp(stOop self, stOop way) {
  switch (up->UPSTtoCint(way)) {
    /* This is 536870912, one more than the largest small integer. */
    case 1: up->UPCtoSTint(1 << 29); break;
    case 2: up->UPisString(INVALID); break;
    case 3: up->UPSTtoCint(self); break;
    case 4: up->UPbasicAt(self, 1); break;
    case 5: up->UPallocArray(self, 0x10000001); break;
    case 6: up->UPmustBeString(self); break;
    case 7: up->UPmustBeString(INVALID); break;
    case 8: up->UPreturnHandle(INVALID); break;
    case 9: up->UPregisteredHandleAtPut(100000, self); break;
    case 10: up->UPreturnTrue(); break;
    case 11: up->UPreturnFalse(); break;
    case 12: up->UPreturnNil(); break;
  }
  return self;
}

ST_ENTRY int intOf(stOop object) { return up->UPSTtoCint(object); }

/* ---- Sends ---- */

/* Sends to the receiver, with as many of the Array's elements as `shape` says, 4 being all. */
#define SEND(table, prefix, name, ...)                                       \
  (shape == 0   ? table->prefix##0(self, name, &inOut, no)                   \
   : shape == 1 ? table->prefix##1(self, name, a[0], &inOut, no)             \
   : shape == 2 ? table->prefix##2(self, name, a[0], a[1], &inOut, no)       \
   : shape == 3 ? table->prefix##3(self, name, a[0], a[1], a[2], &inOut, no) \
                : table->prefix##Many(self, name, __VA_ARGS__, &inOut, no))

static stOop sendThrough(stOop self, stOop family, stOop selector, stOop arguments) {
  /* The array starts as zeros and at most 63 bytes are copied, so the name stays terminated
     although the copy adds no zero. */
  char name[64] = "";
  stOop a[8];
  stOop inOut = self;
  const stOop no = qv->qvFalse();
  const int shape = up->UPindexVarSize(arguments);
  /* The elements are also laid out as a C array for the sends that take their arguments one by one
     or with a count. */
  for (int i = 0; i < shape; ++i) a[i] = up->UPbasicAt(arguments, i + 1);
  up->UPcopySTtoCbytes(selector, name, sizeof name - 1, 1);
  switch (up->UPSTtoCint(family)) {
    case 1: return SEND(qv, qvSendMessage, selector, arguments);
    case 2: return SEND(qv, qvCSendMessage, name, a, shape);
    case 3: return SEND(up, UPSendMessage, selector, arguments);
    default: return SEND(up, UPCSendMessage, name, a, shape);
  }
}

/* ---- Interrupts ---- */

static int semaphoreSlot;

/* The semaphore is looked up in the registry at each poll, so no handle has to outlive the
   primitive that received it. */
static void signalOnPoll(void) { qv->qvSignalSemaphore(qv->qvRegisteredHandleAt(semaphoreSlot)); }

/* The new thread does no more than post the interrupt. The signal itself is left to the poll
   handler. */
static DWORD WINAPI postInterrupt(void* throughUp) {
  throughUp ? up->UPpostInterrupt() : qv->qvPostInterrupt();
  return 0;
}

/* Has another thread cause a signal. Answers whether the handler was installed already. */
static stOop signalFromThread(stOop semaphore, stOop throughUp) {
  const int isUp = up->UPSTtoCbool(throughUp);
  semaphoreSlot = qv->qvAllocRegistrySlot();
  /* Semaphore and handler must be in place before the thread starts, since the interrupt can come
     at once. */
  up->UPregisteredHandleAtPut(semaphoreSlot, semaphore);
  const stPollHandler before =
      isUp ? up->UPinstallPollHandler(signalOnPoll) : qv->qvInstallPollHandler(signalOnPoll);
  /* Closing the handle does not end the thread. It only gives up a reference that nobody needs. */
  CloseHandle(CreateThread(NULL, 0, postInterrupt, (void*)isUp, 0, NULL));
  return qv->qvCtoQVbool(before == signalOnPoll);
}

static stOop signalNow(stOop self) { return up->UPCtoSTbool(up->UPsignalSemaphore(self)); }

/* ---- Storing what is young into what is old ---- */

static stOop fillWithYoungObjects(stOop array) {
  /* Each of the three elements is stored by another function, so each way of storing is tried with
     a new object. The array needs at least three elements. */
  const float third = 3.5F;
  qv->qvBasicAtPut(array, 1, qv->qvAllocString('y', 2));
  qv->qvFloatAtPut(array, 2, 2.5F);
  up->UPcopyCtoSTfloatArray(array, &third, 1, 3);
  return array;
}

/* The single new Float is the filler, so all the slots refer to the same object. */
static stOop arrayOfYoungObject(stOop size) {
  return qv->qvAllocArray(qv->qvCtoQVfloat(4.5F), up->UPSTtoCint(size));
}

/* ---- Loading ---- */

ST_ENTRY int _decorated(void) { return 42; }

ST_ENTRY int UPLoadInitialize(const upFunctions* table) {
  up = table;
  return ST_INITIALIZED;
}

ST_ENTRY int qvLoadInitialize(const qvFunctions* table) {
  static const struct {
    qvPrimitive function;
    int argumentCount;
  } primitives[] = {
      {(qvPrimitive)checkValues, 3},          /* 10000 */
      {(qvPrimitive)checkAllocation, 0},      /* 10001 */
      {(qvPrimitive)checkElements, 2},        /* 10002 */
      {(qvPrimitive)checkCopies, 0},          /* 10003 */
      {(qvPrimitive)testsPassed, 0},          /* 10004 */
      {(qvPrimitive)wellKnownClasses, 0},     /* 10005 */
      {(qvPrimitive)addOperands, 1},          /* 10006 */
      {(qvPrimitive)prepare, 2},              /* 10007 */
      {(qvPrimitive)leaveThroughUp, 1},       /* 10008 */
      {(qvPrimitive)takeHandledCode, 0},      /* 10009 */
      {(qvPrimitive)sendThrough, 3},          /* 10010 */
      {(qvPrimitive)signalFromThread, 1},     /* 10011 */
      {(qvPrimitive)signalNow, 0},            /* 10012 */
      {(qvPrimitive)fillWithYoungObjects, 0}, /* 10013 */
      {(qvPrimitive)arrayOfYoungObject, 0},   /* 10014 */
  };
  static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g",
                                      "h", "i", "j", "k", "l", "m", "a"};
  qv = table;
  /* Loading is refused if UP has not been initialized, if an entry that should be empty is not, or
     if a null function is accepted as a primitive. */
  if (up == NULL || qv->unused47 || qv->unused83 || qv->qvAddPrimitive(10000, NULL, 0)) return 0;
  up->UPinstallErrorHandler(noteError);
  for (unsigned i = 0; i < ARRAYSIZE(primitives); ++i) {
    /* The number follows from the position in the table, so a new entry belongs at the end: one
       put in between would renumber those behind it. */
    qv->qvAddPrimitive(10000 + i, primitives[i].function, primitives[i].argumentCount);
  }
  for (unsigned i = 0; i < ARRAYSIZE(names); ++i) {
    /* The name "a" comes first and last, so it is registered with 0xF0000000 and again with
       0xF000000D. */
    qv->qvRegisterSymbolAndHandle(names[i], (void*)(0xF0000000 + i));
  }
  return ST_INITIALIZED;
}
