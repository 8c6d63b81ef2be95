#include "tran/codePrinter.h"

#include <array>

#include "base/object.h"
#include "base/pd.h"
#include "tran/disassembler.h"
#include "tran/pcMap.h"
#include "tran/vmethod.h"

namespace {

const char* regProc(int registerNumber) {
  static constexpr std::array kNames = {"rTemp", "rNumArgs", "rClass", "rReceiver",
                                        "bSP",   "bFrame",   "rArg1",  "rArg2"};
  return (tDebug & kDebugRegisterNames) != 0 ? kNames[registerNumber] : nullptr;
}

void printSelector(std::FILE* stream, Oop selector) {
  const std::string_view name = selector != Oop::none && isBytes(selector) ? textOf(selector) : "";
  std::fprintf(stream, "%x (%.*s)", bits(selector), static_cast<int>(name.size()), name.data());
}

void printNMethod(const NMethod& nMethod, std::FILE* stream) {
  if (nMethod.isFree()) {
    std::fprintf(stream, "nMethod %x: free\n  usedSize=%x\n", nMethod.at(0), nMethod.size());
    return;
  }
  std::fprintf(stream, "nMethod %x: in-use", nMethod.at(0));
  if (nMethod.has(NMethod::kAgeMarks)) {
    std::fprintf(stream, ", mark=%d", nMethod.flags & NMethod::kAgeMarks);
  }
  if (nMethod.has(NMethod::kHybridReturns)) std::fputs(", hybrid", stream);
  if (nMethod.has(NMethod::kIsBlock)) std::fputs(", block", stream);
  if (nMethod.has(NMethod::kHasNewRef)) std::fputs(", has new ref", stream);
  const MethodCounts counts = nMethod.counts();
  std::fprintf(stream, "\n  %susedSize=%x link=%x\n  numArgs=%x numTemps=%x frame=%x\n",
               nMethod.hasExtendedCounts() ? "(extended) " : "", nMethod.size(),
               addressOf(nMethod.link), counts.arguments, counts.temporaries, counts.frameSize);
  std::fprintf(stream, "  vmethod=%x selector=", bits(nMethod.vmethod));
  printSelector(stream, nMethod.selector);
  std::fputc('\n', stream);
}

void fprintBytes(std::FILE* stream, std::span<const Byte> bytes) {
  for (const Byte byte : bytes) std::fprintf(stream, " %x", byte);
}

}  // namespace

void traceStub(const char* name, Address from, Address to) {
  if ((tDebug & kDebugStubs) == 0) return;
  std::FILE* log = pdDebugLog(DebugStream::standardOutput);
  std::fprintf(log, "\n------ Translating %s ------\n", name);
  fprintNCode(log, from, to);
}

void dbPrintNMethod(const NMethod& nMethod) {
  printNMethod(nMethod, pdDebugLog(DebugStream::standardOutput));
}

void fprintCurrentVMethod(std::FILE* stream, const VMethod& method, Oop selector, bool isMapping) {
  std::fprintf(stream, "\n------ Translating %x", bits(method.oop));
  if (selector != Oop::none) {
    std::fputc('/', stream);
    printSelector(stream, selector);
  }
  std::fprintf(stream, "%s ------\n  bytes=%x  numArgs=%u  numTemps=%u  frameSize=%u\nnumLits=%u\n",
               isMapping ? " [for PC mapping]" : "", bits(slotAt(method.oop, 0)),
               method.counts.arguments, method.counts.temporaries, method.counts.frameSize,
               method.literals.size());
  for (const Oop literal : method.literals) std::fprintf(stream, " %x", bits(literal));
  std::fprintf(stream, "\nnbytes=%u\n", method.bytecodes.size());
  fprintBytes(stream, method.bytecodes);
  std::fputs("\n\n", stream);
}

void fprintNCode(std::FILE* stream, Address from, Address to) {
  for (const Byte* code = pointerAt<Byte>(from); addressOf(code) < to;) {
    std::fprintf(stream, "_%x:\t", addressOf(code));
    const Byte* next = dis80386(code, stream, regProc);
    std::fputs("\t!", stream);
    fprintBytes(stream, {code, next});
    std::fputc('\n', stream);
    code = next;
  }
}

void printEntireNMethod(const NMethod& nMethod, std::FILE* stream) {
  printNMethod(nMethod, stream);
  // The distance in the entry and the offset in a primitive block are data, and would throw the
  // disassembler off.
  fprintNCode(stream, nMethod.at(nMethodCannotResumeEntry), nMethod.at(nMethodAbortOffsetOffset));
  Address from = nMethod.at(nMethodBlockEntry);
  if (nMethod.has(NMethod::kHasPrimitive)) {
    const Address primitiveReturn = nMethod.at(getPrimMap(nMethod).primitiveReturn);
    fprintNCode(stream, from, primitiveReturn - kWordBytes);
    from = primitiveReturn;
  }
  fprintNCode(stream, from, endOfCode(nMethod));
  std::fputs("PC map:\n", stream);
  printPCMap(nMethod, stream);
  std::fputc('\n', stream);
}
