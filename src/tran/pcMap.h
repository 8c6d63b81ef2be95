// The PC map lists the places in an nMethod's code that the engine must find again: send sites,
// returns, and words that change when the record or a new-space object moves. It is a byte code
// that advances a point through the code, stored last byte first at the record's end.
//
//   000ddddd 001ddddd   advance by d; a plain send of 0 or 1 arguments returns there
//   010ddddd 011ddddd   the same for a receiver that is no immediate
//   100ddddd            advance by d; a return, and the end of the map
//   101ddddd            advance by d
//   110ttttt            a send of type t returns here
//   111kkkkk            a MapPoint of kind k is here
//
// It says nothing about bytecodes; for that, the method is translated again.
#pragma once

#include <cstdio>
#include <span>

#include "stack/glue.h"
#include "tran/nmethod.h"

// The index of an unlinked send's routine in SendTable.
enum class SendType : Byte {};

constexpr SendType sendType(SendFamily family, Word argumentCount) {
  return static_cast<SendType>(static_cast<Word>(family) * kGlueArities + glueArity(argumentCount));
}

inline Address unlinkedGlueOf(SendType type) { return SendTable[static_cast<Word>(type)]; }

// Where a linked site enters its callee.
constexpr Word entryOffsetOf(SendType type) {
  switch (static_cast<SendFamily>(static_cast<Word>(type) / kGlueArities)) {
    case SendFamily::plain: return nMethodEntry;
    case SendFamily::nonImmediate: return nMethodEntryNonImmediate;
    default: return nMethodEntryNoCheck;
  }
}

enum class MapPoint : Byte {
  methodReturn,
  end,
  newLiteral,   // a word that holds a new-space object
  newSelector,  // the send that returns here has a new-space selector
  outsideCall,  // the displacement of a call that leaves the record
  ownAddress,   // a word that holds an address in the record
  innerExit,
  send,
};

// ---- Writing; the points must come in the order of the code ----

void genMapInit(Address record);
void genMapPoint(MapPoint kind, Address point);
void genMapSend(Oop selector, Address returnAddress, SendType type);

struct ClosedMap {
  std::span<const Byte> bytes;  // good until the next genMapInit
  bool hasNewRefs;
};

ClosedMap genMapClose();

// ---- Reading ----

class PcMapReader {
 public:
  explicit PcMapReader(const NMethod& nMethod);

  // Moves to the next point; false at the end.
  bool advance();

  MapPoint kind = MapPoint::end;
  Address point;
  SendType type{};  // of a send

 private:
  const Byte* next;
  bool ended = false;
};

// The map's first byte, which lies highest.
Byte* pcMapTop(const NMethod& nMethod);

// Where the primitive words or else the map begin.
Address endOfCode(const NMethod& nMethod);

// Offsets in the record. They lie right below the map of an nMethod that has a primitive.
struct PrimMap {
  Word restart;
  Word primitiveReturn;
};

PrimMap& getPrimMap(const NMethod& nMethod);

void printPCMap(const NMethod& nMethod, std::FILE* stream);
