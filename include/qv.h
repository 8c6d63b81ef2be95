/* The qv interface. A DLL that exports
 *
 *     ST_ENTRY int qvLoadInitialize(const qvFunctions* table);
 *
 * is given the table when the image loads it. Every function returns: one that fails answers 0 and
 * leaves a code for qvGetErrorCode, which a success does not clear. One that has an out-parameter
 * answers its first argument, and writes the parameter only on success.
 *
 * Compiled DLLs depend on the order of the slots. It never changes.
 */
#ifndef TESSARON_QV_H
#define TESSARON_QV_H

#include "tessaron.h"

enum {
  qvBadArgument = 1,   /* a count, index or integer that is out of range whatever the object */
  qvInvalidObject = 2, /* a word that cannot be an oop */
  qvWrongKind = 3,
  qvBeyondSize = 4,
  qvNoMemory = 5,      /* also: the image has no class Double */
  qvCannotRemember = 6 /* no room to record a store; nothing was stored */
};

/* A primitive is a function from the receiver and its arguments to an oop, cast to this type. It
 * answers 0 to fail. */
typedef void (*qvPrimitive)(void);

enum { qvFirstUserPrimitive = 10000, qvLastUserPrimitive = 65535, qvMaxPrimitiveArguments = 32 };

typedef struct qvFunctions {
  /* Sends. They answer the method's answer, or `failValue`. The image may read and replace the oop
   * at `inOut`, which may be null. */
  stOop (*qvSendMessage0)(stOop receiver, stOop selector, stOop* inOut, stOop failValue);
  stOop (*qvSendMessage1)(stOop receiver, stOop selector, stOop a1, stOop* inOut, stOop failValue);
  stOop (*qvSendMessage2)(stOop receiver, stOop selector, stOop a1, stOop a2, stOop* inOut,
                          stOop failValue);
  stOop (*qvSendMessage3)(stOop receiver, stOop selector, stOop a1, stOop a2, stOop a3,
                          stOop* inOut, stOop failValue);
  stOop (*qvSendMessageMany)(stOop receiver, stOop selector, stOop argumentArray, stOop* inOut,
                             stOop failValue);
  stOop (*qvCSendMessage0)(stOop receiver, const char* selector, stOop* inOut, stOop failValue);
  stOop (*qvCSendMessage1)(stOop receiver, const char* selector, stOop a1, stOop* inOut,
                           stOop failValue);
  stOop (*qvCSendMessage2)(stOop receiver, const char* selector, stOop a1, stOop a2, stOop* inOut,
                           stOop failValue);
  stOop (*qvCSendMessage3)(stOop receiver, const char* selector, stOop a1, stOop a2, stOop a3,
                           stOop* inOut, stOop failValue);
  stOop (*qvCSendMessageMany)(stOop receiver, const char* selector, const stOop* arguments,
                              int count, stOop* inOut, stOop failValue);

  /* C values as objects. An int must fit a SmallInteger. */
  stOop (*qvCtoQVbool)(int value);
  stOop (*qvCtoQVchar)(char value);
  stOop (*qvCtoQVdouble)(double value);
  stOop (*qvCtoQVfloat)(float value);
  stOop (*qvCtoQVint)(int value);

  stOop (*qvDoubleAt)(stOop array, int index, double* value);

  /* Objects as C values. */
  stOop (*qvQVToCbool)(stOop object, int* value);
  stOop (*qvQVToCchar)(stOop object, char* value);
  stOop (*qvQVToCdouble)(stOop object, double* value);
  stOop (*qvQVToCfloat)(stOop object, float* value);
  stOop (*qvQVToCint)(stOop object, int* value);

  /* New objects: Fs is for a class of fixed size, Vs for an indexable one. */
  stOop (*qvAllocArray)(stOop fill, int size);
  stOop (*qvAllocByteArray)(char fill, int size);
  stOop (*qvAllocFsObject)(stOop aClass);
  int (*qvAllocRegistrySlot)(void); /* -1 on failure */
  stOop (*qvAllocString)(char fill, int size);
  stOop (*qvAllocVsObject)(stOop aClass, int size);

  /* The indexed part of any pointer object, and of any byte object. */
  stOop (*qvBasicAt)(stOop object, int index);
  stOop (*qvBasicAtPut)(stOop object, int index, stOop value);
  stOop (*qvByteAt)(stOop object, int index, unsigned char* value);
  stOop (*qvByteAtPut)(stOop object, int index, unsigned char value);

  stOop (*qvClass)(stOop object);
  int (*qvClassType)(stOop object);

  /* These move at most `max` elements, from the object's index `start` on, and no NUL. */
  stOop (*qvCopyCtoQVbytes)(stOop object, const void* source, int max, int start, unsigned* count);
  stOop (*qvCopyCtoQVfloatArray)(stOop array, const float* source, int max, int start,
                                 unsigned* count);
  stOop (*qvCopyCtoQVintArray)(stOop array, const int* source, int max, int start, unsigned* count);
  stOop (*qvCopyCtoQVstring)(stOop string, const char* source, int max, int start, unsigned* count);
  stOop (*qvCopyQVtoCbytes)(stOop object, void* target, int max, int start, unsigned* count);
  stOop (*qvCopyQVtoCfloatArray)(stOop array, float* target, int max, int start, unsigned* count);
  stOop (*qvCopyQVtoCintArray)(stOop array, int* target, int max, int start, unsigned* count);
  stOop (*qvCopyQVtoCstring)(stOop string, char* target, int max, int start, unsigned* count);

  stOop (*qvFloatAt)(stOop array, int index, float* value);
  stOop (*qvFloatAtPut)(stOop array, int index, float value); /* answers the new Float */

  stOop (*qvIndexVarSize)(stOop object, unsigned* size);
  stOop (*qvInstVarAt)(stOop object, int index);
  stOop (*qvInstVarAtPut)(stOop object, int index, stOop value);
  stOop (*qvInstVarSize)(stOop object, unsigned* size);

  void (*unused47)(void);

  stPollHandler (*qvInstallPollHandler)(stPollHandler handler); /* answers the one before */

  stOop (*qvIntegerAt)(stOop array, int index, int* value);
  stOop (*qvIntegerAtPut)(stOop array, int index, int value); /* answers the SmallInteger */

  /* Tests never fail. "Integer" means SmallInteger. */
  int (*qvIsArrayOfFloat)(stOop object);
  int (*qvIsArrayOfInteger)(stOop object);
  int (*qvIsBoolean)(stOop object);
  int (*qvIsByteArray)(stOop object);
  int (*qvIsByteLike)(stOop object);
  int (*qvIsCharacter)(stOop object);
  int (*qvIsDouble)(stOop object);
  int (*qvIsFloat)(stOop object);
  int (*qvIsImmediate)(stOop object);
  int (*qvIsInteger)(stOop object);
  int (*qvIsKindOf)(stOop object, stOop aClass);
  int (*qvIsString)(stOop object);

  stOop (*qvNil)(void);
  stOop (*qvTrue)(void);
  stOop (*qvFalse)(void);

  stOop (*qvSmallIntegerClass)(void);
  stOop (*qvCharacterClass)(void);
  stOop (*qvFloatClass)(void);
  stOop (*qvPointClass)(void);
  stOop (*qvArrayClass)(void);
  stOop (*qvSemaphoreClass)(void);
  stOop (*qvByteStringClass)(void);
  stOop (*qvLargePositiveIntegerClass)(void);
  stOop (*qvLargeNegativeIntegerClass)(void);
  stOop (*qvByteArrayClass)(void);
  stOop (*qvTwoByteStringClass)(void);
  stOop (*qvTwoByteSymbolClass)(void);
  stOop (*qvDoubleClass)(void); /* nil if the image has none */

  void (*qvPostInterrupt)(void); /* from any thread */

  stOop (*qvRegisteredHandleAt)(int slot);
  stOop (*qvRegisteredHandleAtPut)(int slot, stOop value); /* answers the value */

  int (*qvSignalSemaphore)(stOop semaphore); /* 0 if it is none */

  void (*unused83)(void);

  /* Hints, which mean nothing on Windows. */
  void (*qvStartLongComputation)(int estimate);
  void (*qvFinishLongComputation)(void);

  int (*qvGetErrorCode)(void);

  /* The body of an object, or null. Any allocation may move the body of a big object. */
  void* (*qvOopDataPtr)(stOop object);

  int (*qvCouldBeOop)(stOop word);

  /* Lets the image find a C function by name. The name must outlive the engine. */
  void (*qvRegisterSymbolAndHandle)(const char* name, void* handle);

  /* Answers 0 if the number or the count is out of range. */
  stBool (*qvAddPrimitive)(unsigned number, qvPrimitive function, int argumentCount);
} qvFunctions;

#endif
