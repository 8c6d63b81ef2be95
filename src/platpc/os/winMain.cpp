#include "platpc/os/platform.h"
