/* The UP interface, the older of the two. A DLL that exports
 *
 *     ST_ENTRY int UPLoadInitialize(const upFunctions* table);
 *
 * is given the table when the image loads it. Each function does what its twin in qv.h does, but
 * answers its value directly. One that fails does not return: it fails the running primitive, whose
 * method then finds the code as a SmallInteger.
 *
 * Compiled DLLs depend on the order of the slots. It never changes.
 */
#ifndef TESSARON_UP_H
#define TESSARON_UP_H

#include "tessaron.h"

enum {
  upBadArgument = -1,
  upInvalidObject = -3,
  upWrongKind = -4,
  upBeyondSize = -7,
  upNoMemory = -10,
  upCannotRemember = -16
};

/* Is told the code before the primitive fails. */
typedef void (*upErrorHandler)(int code);

typedef struct upFunctions {
  /* Sends. These do return when they fail, with `failValue`. */
  stOop (*UPSendMessage0)(stOop receiver, stOop selector, stOop* inOut, stOop failValue);
  stOop (*UPSendMessage1)(stOop receiver, stOop selector, stOop a1, stOop* inOut, stOop failValue);
  stOop (*UPSendMessage2)(stOop receiver, stOop selector, stOop a1, stOop a2, stOop* inOut,
                          stOop failValue);
  stOop (*UPSendMessage3)(stOop receiver, stOop selector, stOop a1, stOop a2, stOop a3,
                          stOop* inOut, stOop failValue);
  stOop (*UPSendMessageMany)(stOop receiver, stOop selector, stOop argumentArray, stOop* inOut,
                             stOop failValue);
  stOop (*UPCSendMessage0)(stOop receiver, const char* selector, stOop* inOut, stOop failValue);
  stOop (*UPCSendMessage1)(stOop receiver, const char* selector, stOop a1, stOop* inOut,
                           stOop failValue);
  stOop (*UPCSendMessage2)(stOop receiver, const char* selector, stOop a1, stOop a2, stOop* inOut,
                           stOop failValue);
  stOop (*UPCSendMessage3)(stOop receiver, const char* selector, stOop a1, stOop a2, stOop a3,
                           stOop* inOut, stOop failValue);
  stOop (*UPCSendMessageMany)(stOop receiver, const char* selector, const stOop* arguments,
                              int count, stOop* inOut, stOop failValue);

  stOop (*UPCtoSTbool)(stBool value);
  stOop (*UPCtoSTchar)(char value);
  stOop (*UPCtoSTdouble)(double value);
  stOop (*UPCtoSTfloat)(float value);
  stOop (*UPCtoSTint)(int value);

  double (*UPdoubleAt)(stOop array, int index);

  stBool (*UPSTtoCbool)(stOop object);
  int (*UPSTtoCchar)(stOop object); /* the whole code */
  double (*UPSTtoCdouble)(stOop object);
  float (*UPSTtoCfloat)(stOop object);
  int (*UPSTtoCint)(stOop object);

  stOop (*UPallocArray)(stOop fill, int size);
  stOop (*UPallocByteArray)(char fill, int size);
  stOop (*UPallocFsObject)(stOop aClass);
  int (*UPallocRegistrySlot)(void);
  stOop (*UPallocString)(char fill, int size);
  stOop (*UPallocVsObject)(stOop aClass, int size);

  stOop (*UPbasicAt)(stOop object, int index);
  void (*UPbasicAtPut)(stOop object, int index, stOop value);
  unsigned char (*UPbyteAt)(stOop object, int index);
  void (*UPbyteAtPut)(stOop object, int index, unsigned char value);

  stOop (*UPclass)(stOop object);
  int (*UPclassType)(stOop object);

  /* These answer how many elements they moved. */
  int (*UPcopyCtoSTbytes)(stOop object, const void* source, int max, int start);
  int (*UPcopyCtoSTfloatArray)(stOop array, const float* source, int max, int start);
  int (*UPcopyCtoSTintArray)(stOop array, const int* source, int max, int start);
  int (*UPcopyCtoSTstring)(stOop string, const char* source, int max, int start);
  int (*UPcopySTtoCbytes)(stOop object, void* target, int max, int start);
  int (*UPcopySTtoCfloatArray)(stOop array, float* target, int max, int start);
  int (*UPcopySTtoCintArray)(stOop array, int* target, int max, int start);
  int (*UPcopySTtoCstring)(stOop string, char* target, int max, int start);

  /* Fails the primitive with any code that fits a SmallInteger. The error handler is not told. */
  void (*UPfail)(int code);

  float (*UPfloatAt)(stOop array, int index);
  void (*UPfloatAtPut)(stOop array, int index, float value);

  int (*UPindexVarSize)(stOop object);
  stOop (*UPinstVarAt)(stOop object, int index);
  void (*UPinstVarAtPut)(stOop object, int index, stOop value);
  int (*UPinstVarSize)(stOop object);

  /* Each answers the handler before. The two interfaces share one poll handler. */
  upErrorHandler (*UPinstallErrorHandler)(upErrorHandler handler);
  stPollHandler (*UPinstallPollHandler)(stPollHandler handler);

  int (*UPintegerAt)(stOop array, int index);
  void (*UPintegerAtPut)(stOop array, int index, int value);

  /* A word that cannot be an oop fails all tests but those for Character, immediate and integer. */
  stBool (*UPisArrayOfFloat)(stOop object);
  stBool (*UPisArrayOfInteger)(stOop object);
  stBool (*UPisBoolean)(stOop object);
  stBool (*UPisByteArray)(stOop object);
  stBool (*UPisByteLike)(stOop object);
  stBool (*UPisCharacter)(stOop object);
  stBool (*UPisDouble)(stOop object);
  stBool (*UPisFloat)(stOop object);
  stBool (*UPisImmediate)(stOop object);
  stBool (*UPisInteger)(stOop object);
  stBool (*UPisKindOf)(stOop object, stOop aClass);
  stBool (*UPisString)(stOop object);

  /* These answer 1, or do as UPfail(upWrongKind) does. */
  stBool (*UPmustBeCharacter)(stOop object);
  stBool (*UPmustBeInteger)(stOop object);
  stBool (*UPmustBeString)(stOop object);
  stBool (*UPmustBeByteArray)(stOop object);
  stBool (*UPmustBeArrayOfInteger)(stOop object);
  stBool (*UPmustBeArrayOfFloat)(stOop object);
  stBool (*UPmustBeBoolean)(stOop object);
  stBool (*UPmustBeFloat)(stOop object);
  stBool (*UPmustBeByteLike)(stOop object);

  stOop (*UPnil)(void);

  void (*UPpostInterrupt)(void); /* from any thread */

  stOop (*UPregisteredHandleAt)(int slot);
  void (*UPregisteredHandleAtPut)(int slot, stOop value); /* takes the value on trust */

  /* These end the primitive with an answer, and do not return. */
  void (*UPreturnFalse)(void);
  void (*UPreturnHandle)(stOop value);
  void (*UPreturnNil)(void);
  void (*UPreturnTrue)(void);

  stBool (*UPsignalSemaphore)(stOop semaphore); /* 0 if it is none */

  /* Hints, which mean nothing on Windows. */
  void (*UPstartLongPrimitive)(int estimate);
  void (*UPfinishLongPrimitive)(void);
} upFunctions;

#endif
