/* Checks of the two interfaces from where a DLL stands. Each primitive answers nil, or the text of
 * the first check that does not hold. */
#include <string.h>

#include "probe.h"

/* It returns from the function around it, so it fits only where an stOop is answered, and whatever
   earlier checks stored stays stored. */
#define CHECK(condition) \
  if (!(condition)) return string(#condition)
/* The comma makes the order certain: the old code is replaced, then the call is made, then its
   code is read. Both the zero answer and the code must be right. */
#define FAILS(call, code) CHECK((forgetError(code), (call) == 0 && qv->qvGetErrorCode() == (code)))

static stOop string(const char* text) {
  const stOop result = up->UPallocString(' ', strlen(text));
  up->UPcopyCtoSTstring(result, text, strlen(text), 1);
  return result;
}

/* Leaves another code, so that only a fresh failure can leave this one. */
static void forgetError(int code) {
  /* The number 1 << 30 is too large for a small integer and leaves qvBadArgument. When that is the
     code expected next, the invalid object is used to leave another one. */
  code == qvBadArgument ? qv->qvClass(INVALID) : qv->qvCtoQVint(1 << 30);
}

static stOop integer(int value) { return qv->qvCtoQVint(value); }

stOop checkValues(stOop self, stOop floatKin, stOop wideCharacter, stOop eAcute) {
  int i = 7;
  char c;
  float f;
  double d;
  /* Small integers run from -2^29 to 2^29 - 1. Both ends must survive the round trip, and the next
     number on either side must be refused. */
  CHECK(qv->qvQVToCint(integer(-536870912), &i) && i == -536870912);
  CHECK(qv->qvQVToCint(integer(536870911), &i) == integer(536870911) && i == 536870911);
  FAILS(qv->qvCtoQVint(536870912), qvBadArgument);
  FAILS(qv->qvCtoQVint(-536870913), qvBadArgument);
  /* The low byte of 0x100 is zero, so a conversion that looked at one byte would call it false. */
  CHECK(qv->qvQVToCbool(qv->qvCtoQVbool(0x100), &i) == qv->qvTrue() && i == 1);
  CHECK(up->UPCtoSTbool(0) == qv->qvFalse() && !up->UPSTtoCbool(qv->qvFalse()));
  FAILS(qv->qvQVToCbool(qv->qvNil(), &i), qvWrongKind);
  FAILS(qv->qvQVToCint(INVALID, &i), qvInvalidObject);
  /* The two failed calls have left `i` at the 1 from the boolean above, and the successful
     integer(0) has not cleared the error code. */
  CHECK(i == 1 && integer(0) && qv->qvGetErrorCode() == qvInvalidObject);

  /* Where char is signed, '\xE9' is negative, and extending its sign would give something other
     than character 0xE9. */
  CHECK(qv->qvCtoQVchar('\xE9') == eAcute && up->UPCtoSTchar('\xE9') == eAcute);
  CHECK(up->UPSTtoCchar(eAcute) == 0xE9);
  /* UP answers the whole code, while the version that stores into a char keeps the low byte, 0x34
     of 0x1234. */
  CHECK(up->UPSTtoCchar(wideCharacter) == 0x1234 && qv->qvQVToCchar(wideCharacter, &c) &&
        c == 0x34);
  CHECK(qv->qvQVToCfloat(up->UPCtoSTfloat(1.5F), &f) && f == 1.5F);
  CHECK(qv->qvQVToCdouble(up->UPCtoSTdouble(1e300), &d) && d == (double)1e300);
  CHECK(up->UPSTtoCfloat(qv->qvCtoQVfloat(2.5F)) == 2.5F);
  CHECK(up->UPSTtoCdouble(qv->qvCtoQVdouble(-0.5)) == -0.5);
  /* Conversion accepts more than the test does: this object yields a float though qvIsFloat denies
     it. A Double is not converted from a Float, as the next check shows. */
  CHECK(qv->qvQVToCfloat(floatKin, &f) && !qv->qvIsFloat(floatKin));
  FAILS(qv->qvQVToCdouble(qv->qvCtoQVfloat(1), &d), qvWrongKind);

  const stOop newest = qv->qvCtoQVfloat(0);
  CHECK(qv->qvCouldBeOop(newest) && qv->qvCouldBeOop(self) && qv->qvCouldBeOop((stOop)0x12345));
  /* The first address lies just behind the object allocated last, and the second is inside an
     object but not aligned. */
  CHECK(!qv->qvCouldBeOop((stOop)((char*)newest + 16)) &&
        !qv->qvCouldBeOop((stOop)((char*)self + 2)));
  CHECK(!qv->qvCouldBeOop(0) && !qv->qvOopDataPtr(integer(1)) && !qv->qvOopDataPtr(INVALID));
  return qv->qvNil();
}

stOop checkAllocation(stOop self) {
  unsigned size;
  /* More bytes are compared than were asked for, 8 for 5 here and 4 for 3 below, so the filler
     must also cover the rest of the last word. */
  CHECK(memcmp(qv->qvOopDataPtr(qv->qvAllocString('a', 5)), "aaaaaaaa", 8) == 0);
  CHECK(memcmp(qv->qvOopDataPtr(up->UPallocByteArray('\x80', 3)), "\x80\x80\x80\x80", 4) == 0);
  CHECK(up->UPbyteAt(qv->qvAllocByteArray(9, 300000), 300000) == 9);
  const stOop nul = up->UPCtoSTchar(0);
  CHECK(qv->qvBasicAt(qv->qvAllocArray(nul, 70000), 70000) == nul);
  CHECK(qv->qvIndexVarSize(up->UPallocArray(self, 0), &size) && size == 0);
  FAILS(qv->qvAllocString('a', -1), qvBadArgument);
  FAILS(qv->qvAllocByteArray(0, 0x7FFFFFFF), qvNoMemory);
  FAILS(qv->qvAllocArray(self, -1), qvBadArgument);
  FAILS(qv->qvAllocArray(INVALID, 1), qvInvalidObject);
  /* At 4 bytes a slot, 0x40000001 slots wrap to 4 bytes in 32 bits. The request must fail and not
     yield a tiny Array. */
  FAILS(qv->qvAllocArray(self, 0x40000001), qvNoMemory);

  CHECK(up->UPinstVarAt(qv->qvAllocFsObject(qv->qvPointClass()), 2) == up->UPnil());
  CHECK(qv->qvClass(up->UPallocFsObject(qv->qvPointClass())) == qv->qvPointClass());
  CHECK(up->UPindexVarSize(qv->qvAllocVsObject(qv->qvByteArrayClass(), 3)) == 3);
  CHECK(up->UPclass(up->UPallocVsObject(qv->qvArrayClass(), 3)) == qv->qvArrayClass());
  FAILS(qv->qvAllocFsObject(qv->qvArrayClass()), qvWrongKind);
  /* Class and size are both wrong here, and the code shows that the class is judged first. */
  FAILS(qv->qvAllocVsObject(qv->qvPointClass(), -1), qvWrongKind);
  FAILS(qv->qvAllocVsObject(qv->qvArrayClass(), -1), qvBadArgument);

  /* Both interfaces draw on one registry, so the second slot follows the first, starts as nil, and
     can be read through either. The one after it has not been allocated and is refused. Nothing
     else may allocate a slot between these lines. */
  const int slot = qv->qvAllocRegistrySlot();
  CHECK(up->UPallocRegistrySlot() == slot + 1 && qv->qvRegisteredHandleAt(slot + 1) == up->UPnil());
  CHECK(qv->qvRegisteredHandleAtPut(slot, self) == self && up->UPregisteredHandleAt(slot) == self);
  FAILS(qv->qvRegisteredHandleAt(slot + 2), qvBadArgument);
  FAILS(qv->qvRegisteredHandleAtPut(-1, self), qvBadArgument);
  FAILS(qv->qvRegisteredHandleAtPut(slot, INVALID), qvInvalidObject);
  return qv->qvNil();
}

/* The receiver is like an Array, and has two named fields and three indexed ones. */
stOop checkElements(stOop self, stOop readOnly, stOop context) {
  unsigned size;
  unsigned char byte;
  int i;
  float f;
  double d;
  CHECK(qv->qvInstVarSize(self, &size) == self && size == 2 && up->UPinstVarSize(self) == 2);
  CHECK(qv->qvIndexVarSize(self, &size) == self && size == 3);
  CHECK(qv->qvInstVarSize(integer(1), &size) && size == 0);
  FAILS(qv->qvIndexVarSize(integer(1), &size), qvWrongKind);

  CHECK(qv->qvInstVarAtPut(self, 2, integer(20)) == self &&
        qv->qvBasicAtPut(self, 1, integer(1)) == self);
  CHECK(qv->qvInstVarAt(self, 2) == integer(20) && up->UPbasicAt(self, 1) == integer(1));
  up->UPinstVarAtPut(self, 1, integer(10));
  /* This Double stays in the third element, where the later qvFloatAt must refuse it. */
  up->UPbasicAtPut(self, 3, qv->qvCtoQVdouble(0.25));
  /* The raw data starts with the named fields, so index 0 is the first of them and the indexed
     ones follow from 2. */
  CHECK(((stOop*)qv->qvOopDataPtr(self))[0] == integer(10) && up->UPdoubleAt(self, 3) == 0.25);
  CHECK(qv->qvDoubleAt(self, 3, &d) == self && d == 0.25);
  /* An index below 1 is a bad argument, whereas one past the end is beyond the size. Named fields
     are bounded by their own count of 2, so 3 does not run on into the indexed ones. */
  FAILS(qv->qvBasicAt(self, 0), qvBadArgument);
  FAILS(qv->qvBasicAt(self, 4), qvBeyondSize);
  FAILS(qv->qvInstVarAt(self, 3), qvBeyondSize);
  FAILS(qv->qvBasicAtPut(self, 1, INVALID), qvInvalidObject);
  FAILS(qv->qvInstVarAtPut(context, 1, self), qvWrongKind);

  CHECK(qv->qvIntegerAtPut(self, 1, -5) == integer(-5) && up->UPintegerAt(self, 1) == -5);
  up->UPintegerAtPut(self, 1, 6);
  FAILS(qv->qvIntegerAtPut(self, 1, 1 << 30), qvBadArgument);
  CHECK(qv->qvIntegerAt(self, 1, &i) == self && i == 6);
  CHECK(qv->qvIsFloat(qv->qvFloatAtPut(self, 2, 1.5F)) && up->UPfloatAt(self, 2) == 1.5F);
  up->UPfloatAtPut(self, 2, 3.5F);
  CHECK(qv->qvFloatAt(self, 2, &f) == self && f == 3.5F);
  FAILS(qv->qvIntegerAt(self, 2, &i), qvWrongKind);
  FAILS(qv->qvFloatAt(self, 3, &f), qvWrongKind);
  /* Only the typed store respects this object: qvBasicAtPut changes the same element on the next
     line. */
  FAILS(qv->qvIntegerAtPut(readOnly, 1, 0), qvWrongKind);
  CHECK(qv->qvBasicAtPut(readOnly, 1, integer(8)) && up->UPintegerAt(readOnly, 1) == 8);

  const stOop text = string("abc");
  up->UPbyteAtPut(text, 1, 200);
  CHECK(qv->qvByteAtPut(text, 3, 7) == text && qv->qvByteAt(text, 1, &byte) == text && byte == 200);
  CHECK(up->UPbyteAt(text, 3) == 7);
  FAILS(qv->qvByteAt(text, 4, &byte), qvBeyondSize);
  FAILS(qv->qvByteAt(self, 1, &byte), qvWrongKind);
  FAILS(qv->qvByteAtPut(context, 1, 0), qvWrongKind);
  FAILS(qv->qvBasicAt(text, 1), qvWrongKind);
  return qv->qvNil();
}

/* The receiver is as for checkElements. */
stOop checkCopies(stOop self) {
  unsigned n;
  char chars[8] = "-------";
  const stOop text = string("hello");
  const stOop bytes = qv->qvAllocByteArray(0, 3);
  /* Ten characters are wanted from the second on, and the four that exist are copied. No
     terminator is written: the dashes behind them remain, and strcmp stops at the zero that ends
     the buffer. */
  CHECK(qv->qvCopyQVtoCstring(text, chars, 10, 2, &n) == text && n == 4 &&
        !strcmp(chars, "ello---"));
  /* The text becomes "JAllo", so the next line lays "JAl" over "ell" and leaves the "o". */
  CHECK(qv->qvCopyCtoQVstring(text, "JAM", 2, 1, &n) && n == 2);
  CHECK(up->UPcopySTtoCstring(text, chars, 3, 1) == 3 && !strcmp(chars, "JAlo---"));
  /* The count is cut to the room left: three of four bytes fit, then one of two at position 3,
     which makes "xy1". */
  CHECK(qv->qvCopyCtoQVbytes(bytes, "xyz!", 4, 1, &n) && n == 3 &&
        up->UPcopyCtoSTbytes(bytes, "12", 2, 3) == 1);
  CHECK(up->UPcopySTtoCbytes(bytes, chars, 7, 1) == 3 && !strcmp(chars, "xy1o---"));
  /* With an empty source neither the start nor the null buffer matters. The text below has five
     bytes, and a start of 6 fails. */
  CHECK(qv->qvCopyQVtoCbytes(string(""), NULL, 10, 99, &n) && n == 0);
  FAILS(qv->qvCopyQVtoCbytes(text, chars, 1, 6, &n), qvBadArgument);
  FAILS(qv->qvCopyQVtoCbytes(text, chars, 1, 0, &n), qvBadArgument);
  FAILS(qv->qvCopyCtoQVbytes(text, chars, -1, 1, &n), qvBadArgument);
  FAILS(qv->qvCopyQVtoCstring(bytes, chars, 1, 1, &n), qvWrongKind);
  FAILS(qv->qvCopyCtoQVbytes(self, chars, 1, 1, &n), qvWrongKind);

  int ints[4] = {1, 2, 3, 1 << 30};
  /* Only three elements fit, so the fourth number, which is too large for a small integer, does no
     harm. */
  CHECK(up->UPcopyCtoSTintArray(self, ints, 4, 1) == 3 && qv->qvIsArrayOfInteger(self));
  /* The copy is not undone on failure. From {3, 1 << 30} the 3 is stored before the second number
     is refused, so the next line reads 3 and 2. */
  FAILS(qv->qvCopyCtoQVintArray(self, ints + 2, 2, 1, &n), qvBadArgument);
  CHECK(up->UPcopySTtoCintArray(self, ints, 2, 1) == 2 && ints[0] == 3 && ints[1] == 2);
  /* An Array of three may be read from position 4, which yields nothing, but not from 5. */
  CHECK(qv->qvCopyQVtoCintArray(self, ints, 4, 4, &n) && n == 0);
  FAILS(qv->qvCopyQVtoCintArray(self, ints, 4, 5, &n), qvBadArgument);
  FAILS(qv->qvCopyQVtoCintArray(self, ints, -1, 1, &n), qvBadArgument);

  float floats[3] = {0.5F, 1.5F, 2.5F};
  CHECK(qv->qvCopyCtoQVfloatArray(self, floats, 3, 3, &n) && n == 1 && !qv->qvIsArrayOfFloat(self));
  /* The elements are now 3, 2 and 0.5. Reading from the second delivers the 2 and then meets the
     float, so the buffer has changed while `n` keeps the 1 of the copy before. */
  FAILS(qv->qvCopyQVtoCintArray(self, ints, 3, 2, &n), qvWrongKind);
  CHECK(ints[0] == 2 && n == 1);
  /* This leaves 1.5, 2.5 and 0.5 in the receiver, so reading from the second element gives 2.5
     first. */
  CHECK(up->UPcopyCtoSTfloatArray(self, floats + 1, 2, 1) == 2 && qv->qvIsArrayOfFloat(self));
  CHECK(qv->qvCopyQVtoCfloatArray(self, floats, 3, 2, &n) && n == 2 && floats[0] == 2.5F);
  CHECK(up->UPcopySTtoCfloatArray(self, floats, 1, 1) == 1 && floats[0] == 1.5F);
  return qv->qvNil();
}

/* Answers the names of the tests that the receiver passes. The two interfaces must agree on them,
 * and so must the demand for such an object. */
stOop testsPassed(stOop self) {
/* One name is pasted into both interfaces' functions and also becomes the text in the answer, so
   the three cannot drift apart. */
#define TEST(name, demand) \
  { #name, qv->qvIs##name, up->UPis##name, demand }
#define DEMANDED(name) TEST(name, up->UPmustBe##name)
  /* A null demand marks a test that has no UPmustBe function in this table. */
  const struct {
    const char* name;
    int (*qvTest)(stOop);
    stBool (*upTest)(stOop);
    stBool (*demand)(stOop);
  } tests[] = {DEMANDED(ArrayOfFloat), DEMANDED(ArrayOfInteger), DEMANDED(Boolean),
               DEMANDED(ByteArray),    DEMANDED(ByteLike),       DEMANDED(Character),
               TEST(Double, NULL),     DEMANDED(Float),          TEST(Immediate, NULL),
               DEMANDED(Integer),      DEMANDED(String)};
  char names[200] = "";
  for (unsigned i = 0; i < sizeof tests / sizeof *tests; ++i) {
    /* A disagreement answers the text of this condition in place of the names. */
    CHECK(tests[i].qvTest(self) == tests[i].upTest(self) && !tests[i].qvTest(INVALID));
    if (!tests[i].qvTest(self)) continue;
    /* The demand is made only of an object that passed, so it has no reason to fail. */
    CHECK(tests[i].demand == NULL || tests[i].demand(self));
    /* The inner call adds the separator, and only once there is a name before it. All eleven names
       with their spaces take 102 characters, well within the buffer. */
    strcat(strcat(names, *names ? " " : ""), tests[i].name);
  }
  return string(names);
}

/* Answers an Array of thirteen classes in the order of this table, which its reader must share. If
   a check fails, the answer is a string instead. */
stOop wellKnownClasses(stOop self) {
  stOop (*const classes[])(void) = {qv->qvSmallIntegerClass,
                                    qv->qvCharacterClass,
                                    qv->qvFloatClass,
                                    qv->qvPointClass,
                                    qv->qvArrayClass,
                                    qv->qvSemaphoreClass,
                                    qv->qvByteStringClass,
                                    qv->qvLargePositiveIntegerClass,
                                    qv->qvLargeNegativeIntegerClass,
                                    qv->qvByteArrayClass,
                                    qv->qvTwoByteStringClass,
                                    qv->qvTwoByteSymbolClass,
                                    qv->qvDoubleClass};
  CHECK(qv->qvClassType(qv->qvPointClass()) == stFixedSizeClass &&
        qv->qvClassType(self) == stNotAClass);
  CHECK(up->UPclassType(qv->qvArrayClass()) == stIndexableClass && !qv->qvClassType(INVALID));
  CHECK(qv->qvIsKindOf(self, qv->qvArrayClass()) && !up->UPisKindOf(self, qv->qvPointClass()));
  const int count = sizeof classes / sizeof *classes;
  const stOop result = qv->qvAllocArray(self, count);
  /* C counts from 0 and the elements from 1. Each store replaces the receiver, with which the
     Array was filled. */
  for (int i = 0; i < count; ++i) qv->qvBasicAtPut(result, i + 1, classes[i]());
  return result;
}
