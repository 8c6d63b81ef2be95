// An object is weak by a bit in its header that only an image file can bring along. Tests need weak
// objects and ephemerons that are still young, so they set the bit from outside, as a DLL can.
#include "base/object.h"

extern "C" __declspec(dllexport) void markWeak(Oop object) { setFlag(object, kIsPersistentClean); }
