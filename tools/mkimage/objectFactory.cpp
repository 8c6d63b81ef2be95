/*
 * Fills an object graph with instances, literals and symbols, looking up each class by name in the
 * class table. Objects come into being either complete, as byte objects do, or in two steps: an
 * empty one is reserved and later given its class and slots. The constructor makes nil, true and
 * false first, because any slot without a value of its own is filled with nil. The symbol map and
 * the last identity hash are the state that lasts between calls.
 */
#include "mkimage/objectFactory.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/object.h"

namespace {

// The bytes are in the order of the machine that runs the builder.
template <typename Value>
std::string storedBytes(Value value) {
  const auto stored = std::bit_cast<std::array<char, sizeof value>>(value);
  return {stored.begin(), stored.end()};
}

// What String >> hash answers for these characters, each of which is stored in 16 bits.
std::uint32_t stringHash(const std::u32string& characters) {
  constexpr std::uint32_t kMultiplier = 101;
  constexpr std::uint32_t kMask = (1U << 22U) - 1;
  std::uint32_t hash = 0;
  for (const char32_t code : characters) {
    // For "ab" the hash goes from 97 to 97 * 101 + 98 = 9895. The mask keeps it to 22 bits at each
    // step.
    hash = ((hash * kMultiplier) + static_cast<std::uint16_t>(code)) & kMask;
  }
  return hash;
}

}  // namespace

// All three are reserved before any is initialized, since initialize() reads nil_. The
// reservations use graph_, which is declared, and so initialized, ahead of them.
ObjectFactory::ObjectFactory(const ClassTable& classes, ObjectGraph& graph)
    : classes_(classes), graph_(graph), nil_(reserve()), true_(reserve()), false_(reserve()) {
  initialize(nil_, classes.kernelClass("UndefinedObject"), {});
  initialize(true_, classes.kernelClass("True"), {});
  initialize(false_, classes.kernelClass("False"), {});
}

Oop ObjectFactory::reserve() { return graph_.addPointers(Oop::none, {}); }

void ObjectFactory::initialize(Oop object, const ClassInfo& info, Fields fields,
                               const std::vector<Oop>& indexed) {
  // Named slots start as nil and the indexed ones follow them: with two instance variables and
  // three elements, the elements take slots 2 to 4.
  std::vector<Oop> slots(info.fields.size(), nil_);
  for (const Field& field : fields) {
    const std::optional<int> index = info.fieldIndex(field.name);
    if (!index) {
      throw std::runtime_error("the class " + info.name + " needs an instance variable " +
                               std::string(field.name));
    }
    slots[*index] = field.value;
  }
  slots.insert(slots.end(), indexed.begin(), indexed.end());
  graph_[object].classOop = info.object;
  graph_[object].slots = std::move(slots);
}

Oop ObjectFactory::instance(std::string_view className, Fields fields,
                            const std::vector<Oop>& indexed) {
  const Oop object = reserve();
  initialize(object, classes_.kernelClass(className), fields, indexed);
  return object;
}

Oop ObjectFactory::bytes(std::string_view className, std::string_view contents) {
  return graph_.addBytes(classes_.kernelClass(className).object, contents);
}

Oop ObjectFactory::literal(const Literal& literal) {
  // Negating the float, rather than subtracting it from zero, lets -0.0 keep its sign.
  const double real = literal.negative ? -literal.real : literal.real;
  switch (literal.kind) {
    case Literal::Kind::nil: return nil_;
    case Literal::Kind::trueValue: return true_;
    case Literal::Kind::falseValue: return false_;
    case Literal::Kind::integer: return integer(literal);
    case Literal::Kind::singleFloat: return bytes("Float", storedBytes(static_cast<float>(real)));
    case Literal::Kind::doubleFloat: return bytes("Double", storedBytes(real));
    case Literal::Kind::character: return character(literal.text.front());
    case Literal::Kind::string: return text(literal.text, "String");
    case Literal::Kind::symbol: return symbol(literal.text);
    case Literal::Kind::byteArray: return bytes("ByteArray", literal.bytes);
    case Literal::Kind::array: break;
  }
  std::vector<Oop> elements;
  // Nested arrays recurse here, and each is complete before the array that holds it is made.
  for (const Literal& element : literal.elements) elements.push_back(this->literal(element));
  return array(elements);
}

Oop ObjectFactory::integer(const Literal& literal) {
  if (const std::optional<int> value = smallIntegerValue(literal)) return smallInteger(*value);
  // The magnitude is stored unsigned, and the class alone carries the sign.
  return bytes(literal.negative ? "LargeNegativeInteger" : "LargePositiveInteger", literal.bytes);
}

Oop ObjectFactory::text(const std::u32string& characters, const std::string& family) {
  // One character above 255 makes the whole text two-byte. Empty text passes the test and becomes
  // a byte object.
  if (std::ranges::all_of(characters, [](char32_t code) { return code <= UINT8_MAX; })) {
    return bytes("Byte" + family, std::string(characters.begin(), characters.end()));
  }
  std::string units;
  for (const char32_t code : characters) units += storedBytes(static_cast<std::uint16_t>(code));
  return bytes("TwoByte" + family, units);
}

Oop ObjectFactory::symbol(const std::u32string& name) {
  // One lookup serves both cases: a new name gets an entry whose value is filled in at once, and a
  // known name answers the object made before.
  const auto [entry, isNew] = symbols_.try_emplace(name);
  if (isNew) entry->second = text(name, "Symbol");
  return entry->second;
}

std::vector<std::vector<Oop>> ObjectFactory::symbolBuckets() const {
  // Five symbols give bit_ceil(3) = 4 buckets. With no symbols there is still one bucket, so the
  // remainder below never divides by zero.
  std::vector<std::vector<Oop>> buckets(std::bit_ceil((symbols_.size() + 1) / 2));
  for (const auto& [name, symbol] : symbols_) {
    buckets[stringHash(name) % buckets.size()].push_back(symbol);
  }
  return buckets;
}

std::uint32_t ObjectFactory::hashOf(Oop object) {
  std::uint32_t& hash = graph_[object].hash;
  // Zero means that no hash has been assigned yet, so asking again for the same object answers the
  // same hash and leaves the sequence where it was.
  if (hash == 0) hash = lastHash_ = hashAfter(lastHash_);
  return hash;
}
