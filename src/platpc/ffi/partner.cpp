#include "platpc/ffi/partner.h"

#include "platpc/ffi/farCallback.h"
#include "platpc/os/lateBinding.h"
#include "platpc/os/platform.h"

namespace {

constexpr int kAttempts = 2;

void(WINAPI* DRUV16InitCallback)(decltype(&thunkProcessFar) entry);

template <typename Function>
void bind(Function*& entry, HMODULE partner, const char* name) {
  entry = functionIn<Function>(partner, name);
  if (entry == nullptr) MessageBoxA(nullptr, name, "Thunking Init Error", MB_OK);
}

void bindEntries(HMODULE partner) {
  bind(DRUV16LoadLibrary, partner, "DRUV16LoadLibrary");
  bind(DRUV16FreeLibrary, partner, "DRUV16FreeLibrary");
  bind(DRUV16GetProcAddress, partner, "DRUV16GetProcAddress");
  bind(DRUV16InitCall, partner, "DRUV16InitCall");
  bind(DRUV16CallFar, partner, "DRUV16CallFar");
  bind(DRUV16Xlate1632, partner, "DRUV16Xlate1632");
  bind(DRUV16Alloc, partner, "DRUV16Alloc");
  bind(DRUV16Free, partner, "DRUV16Free");
  bind(DRUV16InitCallback, partner, "DRUV16InitCallback");
  if (isWin32s()) {
    bind(DRUV16AllocCB, partner, "DRUV16AllocCB");
    bind(DRUV16FreeCB, partner, "DRUV16FreeCB");
  } else {
    bind(DRUV16Xlate3216, partner, "DRUV16Xlate3216");
    bind(DRUV16AllocCbThunk, partner, "DRUV16AllocCbThunk");
    bind(DRUV16FreeCbThunk, partner, "DRUV16FreeCbThunk");
  }
}

}  // namespace

void bindThunkPartner() {
  if (isWindowsNT()) return;
  for (int attempt = 0; attempt < kAttempts && DRUV16LoadLibrary == nullptr; ++attempt) {
    HMODULE partner = LoadLibraryA(isWin32s() ? "ZBUT32.DLL" : "ZBFT32.DLL");
    if (partner != nullptr) bindEntries(partner);
  }
  if (DRUV16InitCallback != nullptr) DRUV16InitCallback(thunkProcessFar);
}
