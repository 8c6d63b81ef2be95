/* A DLL that does not want to stay loaded. */
#include "qv.h"

ST_ENTRY int qvLoadInitialize(const qvFunctions* table) { return table != 0; }
