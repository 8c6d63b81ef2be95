// What the translator and threaded call-out may count on.
#include "base/pd.h"
#include "platpc/os/platform.h"

int pdFPUType() {
  constexpr int kNoUnit = 0;
  constexpr int kIntel387 = 3;
  static const int fpuType = profileInt("TxFloatPrims", 0) != 0 ? kIntel387 : kNoUnit;
  return fpuType;
}

bool pdSupportNBAPI() { return !isWin32s(); }
