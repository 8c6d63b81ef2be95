/*
 * Calls the debug printers on live objects of a loaded heap, catches what they write to standard
 * output, and compares it with the exact text. One test covers naming, with odd values such as a
 * recycled object among them; the other covers where an object lives and which object holds it.
 */
#include "mman/prims/debugPrinters.h"

#include "base/text.h"
#include "mman/space/loadedHeap.h"
#include "mman/space/newSpace.h"
#include "mman/storeCheck.h"
#include "stack/stackRoots.h"

namespace {

class DebugPrinters : public LoadedHeap {
 protected:
  static void SetUpTestSuite() { load(false); }
};

std::string printed(void (*print)(Oop), Oop oop) {
  testing::internal::CaptureStdout();
  print(oop);
  return testing::internal::GetCapturedStdout();
}

TEST_F(DebugPrinters, NameWhateverTheyAreGiven) {
  struct Case {
    Oop oop;
    const char* text;
    const char* name;
  };
  const Oop arrayClass = registry(Slot::arrayClass);
  const Oop filler = newArray(Where::eden, 2);
  // A recycled object no longer has a valid class, and the printers must still cope with it.
  recycleNewObj(filler);
  for (const Case& each :
       {Case{smallInteger(-5), "SmallInteger -5\n", "SmallInteger"},
        {character('A'), "Character A (0101)\n", "Character"},
        {roots(), "a Array\n", "Array"},
        {arrayClass, "a Class (Array)\n", "Array class"},
        {classWordOf(arrayClass), "a Metaclass (Array class)\n", "Array class class"},
        {suspendTopContext(), "HybridContext\n", "HybridContext"},
        {filler, "\nDummyObject has no valid class.\n", "dummyObj"}}) {
    EXPECT_EQ(printed(dbObjClassName, each.oop), each.text);
    EXPECT_TRUE(dbObjClassNameIs(each.oop, each.name)) << each.name;
    // A mere beginning of a name must not count as a match, as it would for Array.
    EXPECT_FALSE(dbObjClassNameIs(each.oop, "Arr"));
    // The text is dropped here; these printers only have to come back from every kind of value.
    for (const auto print : {dbObjHeader, dbObjData, dbObjResidence}) printed(print, each.oop);
  }
}

TEST_F(DebugPrinters, SayWhereAnObjectLivesAndWhoHoldsIt) {
  const Oop large = keep(0, newBytes(Where::large, pattern(2000, 1)));
  EXPECT_EQ(printed(dbObjResidence, large),
            Text::format("object 0x%x header in eden newSpace, data 0x%x in largeSpace\n",
                         bits(large), headerOf(large).dataPtr)
                .cString());
  // The roots are in old space and now hold a new object, so the store in keep has put them in the
  // remembered table.
  EXPECT_TRUE(
      printed(dbObjResidence, roots()).ends_with("in oldSpace\n       inRt,actuallyInRt,\n"));
  EXPECT_EQ(printed(dbObjOwners, large), Text::format("0x%08x  \n", bits(roots())).cString());
}

}  // namespace
