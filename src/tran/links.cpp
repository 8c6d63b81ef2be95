#include "tran/links.h"

#include <cstring>

#include "base/spaces.h"
#include "tran/cgen386.h"
#include "tran/codeRoots.h"
#include "tran/methodCache.h"
#include "tran/methodCode.h"
#include "tran/nTables.h"
#include "tran/nmethodZone.h"
#include "tran/stubs.h"

namespace {

// Words in code need not be aligned.
template <typename T = Word>
T fetch(Address where) {
  T value;
  std::memcpy(&value, pointerAt<Byte>(where), sizeof value);
  return value;
}

template <typename T>
void store(Address where, T value) {
  std::memcpy(pointerAt<Byte>(where), &value, sizeof value);
}

void addTo(Address where, Word amount) { store(where, fetch(where) + amount); }

// The nMethod that the reader's send site is linked to, or null.
NMethod* calleeAt(const PcMapReader& site) {
  const Address target = site.point + fetch(site.point + kSiteDisplacement);
  return isNMethodPC(target) ? pointerAt<NMethod>(target - entryOffsetOf(site.type)) : nullptr;
}

// A selector can have died only if the image took it out of the sender's literals.
void unlink(const PcMapReader& site, Oop selector) {
  smashInlineCache(site.point, selector != Oop::none ? selector : nilOop(),
                   unlinkedGlueOf(site.type));
}

template <typename Predicate>
void invalidateLinksWhere(Predicate isStale) {
  forEachNMethod([&](NMethod& nMethod) {
    for (PcMapReader map(nMethod); map.advance();) {
      const NMethod* callee = map.kind == MapPoint::send ? calleeAt(map) : nullptr;
      if (callee != nullptr && isStale(*callee)) unlink(map, callee->selector);
    }
  });
}

// Carries one nMethod through a scavenge.
class NewRefUpdater {
 public:
  explicit NewRefUpdater(bool (*update)(Oop&)) : update(update) {}

  // Answers the nMethod if it must stay on the new-reference list.
  NMethod* enumerateNewLits(NMethod& nMethod) {
    // The selector first: sites that are linked to a dead method get it back from here.
    if (hasDied(nMethod.selector)) {
      nMethod.selector = Oop::none;
      anyCalleeGone = true;
    }
    if (hasDied(nMethod.vmethod)) {
      nMethodDealloc(nMethod);
      anyCalleeGone = true;
      return nullptr;
    }
    bool stays = isYoung(nMethod.selector) || isYoung(nMethod.vmethod);
    for (PcMapReader map(nMethod); map.advance();) {
      if (map.kind == MapPoint::newLiteral) stays |= isYoung(updateInCode(map.point));
      if (map.kind == MapPoint::newSelector) {
        updateInCode(map.point + kSiteKey);
        stays = true;  // a linked site hides its selector, and gets it back when it is unlinked
      }
    }
    if (stays) return &nMethod;
    nMethod.flags &= ~NMethod::kHasNewRef;
    return nullptr;
  }

  bool anyCalleeGone = false;

 private:
  static bool isYoung(Oop oop) { return oop != Oop::none && refersToNewSpace(oop); }

  bool hasDied(Oop& reference) const { return isYoung(reference) && !update(reference); }

  Oop updateInCode(Address where) const {
    Oop value = fetch<Oop>(where);
    if (!isYoung(value)) return value;
    if (hasDied(value)) value = nilOop();
    store(where, value);
    return value;
  }

  bool (*update)(Oop&);
};

}  // namespace

void smashInlineCache(Address site, Oop key, Address target) {
  store(site + kSiteKey, key);
  store(site + kSiteDisplacement, target - site);
}

void updateInlineCache(Address site, Oop key, const NMethod& from, const NMethod& to) {
  store(site + kSiteKey, key);
  addTo(site + kSiteDisplacement, to.at(0) - from.at(0));
}

void invalidateNMethods() {
  invalidateLinksWhere([](const NMethod& /*callee*/) { return true; });
}

void invalidateLinksTo(Oop selector) {
  invalidateLinksWhere([selector](const NMethod& callee) { return callee.selector == selector; });
}

void relocateLinks(NMethod& nMethod) {
  const Word offset = nMethod.moveOffset;
  for (PcMapReader map(nMethod); map.advance();) {
    if (map.kind == MapPoint::ownAddress) addTo(map.point, offset);
    if (map.kind == MapPoint::outsideCall) addTo(map.point, -offset);
    if (map.kind != MapPoint::send) continue;
    const NMethod* callee = calleeAt(map);
    if (callee != nullptr && callee->isFree()) unlink(map, callee->selector);
    const Word calleeOffset = callee != nullptr && !callee->isFree() ? callee->moveOffset : 0;
    addTo(map.point + kSiteDisplacement, calleeOffset - offset);
  }
  if (!nMethod.has(NMethod::kIsBlock)) {
    addTo(nMethod.at(nMethodAbortSendMissReturnOffset) - kWordBytes, -offset);
  }
}

void patchHybridReturns(NMethod& nMethod) {
  nMethod.flags |= NMethod::kHybridReturns;
  for (PcMapReader map(nMethod); map.advance();) {
    if (map.kind != MapPoint::methodReturn) continue;
    Emitter as(map.point, nMethod.end());
    putHybridReturn(as, nMethod.argumentCount());
  }
}

void nmEnumerateNewRefs(bool (*update)(Oop& reference)) {
  NewRefUpdater updater(update);
  nMethodSelectFromList([&](NMethod& nMethod) { return updater.enumerateNewLits(nMethod); });
  if (updater.anyCalleeGone) {
    unchainFreeNMethods();
    invalidateLinksWhere(
        [](const NMethod& callee) { return callee.isFree() || callee.selector == Oop::none; });
  }
  nmEnumerateNewRefsFromMCache(update);
}

Address nPCofFirstNonPrimitiveVPC(const NMethod& nMethod) {
  const Address distanceWord = nMethod.at(nMethodAbortOffsetOffset);
  return distanceWord + fetch<std::uint16_t>(distanceWord);
}

NMethod& nmethFromPrimReturn(Address failAddress) {
  const Address offsetWord = failAddress + kPrimitiveOffsetWord;
  return *pointerAt<NMethod>(offsetWord - fetch(offsetWord));
}
