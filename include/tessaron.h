/* What the engine's two programming interfaces, qv.h and up.h, have in common. Include one of
 * those, or both; docs/writing-a-dll.md shows how they are used.
 *
 * Every function has the C calling convention. All but the two that post an interrupt may be called
 * only on the engine's main thread, from a primitive, a call-out or a callback. Indices start at 1.
 */
#ifndef TESSARON_H
#define TESSARON_H

/* A reference to a Smalltalk object; 0 is no object at all. Objects move while Smalltalk code runs,
 * so an oop is good only until the primitive returns or sends a message. A registry slot keeps one
 * for longer. The engine compiles these headers with its own type for it. */
#ifndef TESSARON_OOP
#define TESSARON_OOP struct stObject*
#endif
typedef TESSARON_OOP stOop;

typedef unsigned char stBool;

/* The engine calls this on its main thread, soon after an interrupt was posted. */
typedef void (*stPollHandler)(void);

/* What the initialisation entries answer. After any other answer the engine unloads the DLL. */
#define ST_INITIALIZED 0x101

/* What a class test answers. */
enum { stNotAClass = 0, stFixedSizeClass = 1, stIndexableClass = 2 };

#ifdef __cplusplus
#define ST_ENTRY extern "C" __declspec(dllexport)
#else
#define ST_ENTRY __declspec(dllexport)
#endif

#endif
