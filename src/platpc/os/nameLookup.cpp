// Hosts, protocols and services: from name to number and back. A lookup may block, and WinSock may
// dispatch messages meanwhile, so none of them is handed a pointer into an object.
#include <algorithm>
#include <array>
#include <cstring>

#include "ext/primUtils.h"
#include "platpc/os/ioProtocol.h"
#include "platpc/os/socketLibrary.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr Word kNameLimit = 99;
constexpr Word kHostNameChars = 256;
constexpr const char* kAnyProtocol = nullptr;

// Answers the object that `answer` makes of the entry that `function` finds.
template <typename Function, typename Answer, typename... Arguments>
Oop answerLookup(Function function, Answer answer, Arguments... arguments) {
  if (function == nullptr) return failWithOsError(kSocketsUnavailable, 1);
  const auto* entry = function(arguments...);
  if (entry == nullptr) return fail(Failure::nameLookupFailed, 1);
  return answerAllocated(answer(*entry), 1);
}

Oop getIPHostNum(Oop /*receiver*/, Oop hostName) {
  const auto name = platformText(hostName, kNameLimit);
  if (!name || gblSocketLib.gethostbyname == nullptr) return fail(Failure::badArgument, 1);
  const auto firstAddress = [](const hostent& host) {
    return newByteArray(host.h_addr_list[0], host.h_length);
  };
  return answerLookup(gblSocketLib.gethostbyname, firstAddress, name->cString());
}

Oop getIPProtoNum(Oop /*receiver*/, Oop protocolName) {
  const auto name = platformText(protocolName, kNameLimit);
  if (!name) return fail(Failure::badArgument, 1);
  const auto number = [](const protoent& protocol) { return smallInteger(protocol.p_proto); };
  return answerLookup(gblSocketLib.getprotobyname, number, name->cString());
}

// The port is in network byte order.
Oop getIPServNum(Oop /*receiver*/, Oop serviceName) {
  const auto name = platformText(serviceName, kNameLimit);
  if (!name) return fail(Failure::badArgument, 1);
  const auto port = [](const servent& service) {
    return newByteArray(&service.s_port, sizeof service.s_port);
  };
  return answerLookup(gblSocketLib.getservbyname, port, name->cString(), kAnyProtocol);
}

Oop getIPHostNam(Oop /*receiver*/, Oop addressBytes) {
  std::array<Byte, sizeof(in_addr)> address{};
  if (!isInstanceOf(addressBytes, Slot::byteArrayClass) ||
      byteSizeOf(addressBytes) < address.size()) {
    return fail(Failure::badArgument, 1);
  }
  std::copy_n(bytesOf(addressBytes).begin(), address.size(), address.begin());
  if (gblSocketLib.gethostbyaddr == nullptr) {
    const Text dotted = Text::format("%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    return answerAllocated(STString(dotted.cString()), 1);
  }
  const auto name = [](const hostent& host) { return STString(host.h_name); };
  return answerLookup(gblSocketLib.gethostbyaddr, name,
                      reinterpret_cast<const char*>(address.data()), address.size(), AF_INET);
}

Oop getIPProtoNam(Oop /*receiver*/, Oop number) {
  if (!isSmallInteger(number)) return fail(Failure::badArgument, 1);
  const auto name = [](const protoent& protocol) { return STString(protocol.p_name); };
  return answerLookup(gblSocketLib.getprotobynumber, name, intValue(number));
}

// Takes the two bytes that getIPServNum answers, or a whole integer.
Oop getIPServNam(Oop /*receiver*/, Oop portBytes) {
  if (!isInstanceOf(portBytes, Slot::byteArrayClass) || byteSizeOf(portBytes) < sizeof(u_short)) {
    return fail(Failure::badArgument, 1);
  }
  int port = 0;
  std::memcpy(&port, bodyOf<Byte>(portBytes), std::min<Word>(byteSizeOf(portBytes), sizeof port));
  const auto name = [](const servent& service) { return STString(service.s_name); };
  return answerLookup(gblSocketLib.getservbyport, name, port, kAnyProtocol);
}

Oop primGetHostname(Oop /*receiver*/) {
  if (gblSocketLib.gethostname == nullptr) return failWithOsError(kSocketsUnavailable, 0);
  std::array<char, kHostNameChars + 1> name{};
  if (callSocketLibrary(gblSocketLib.gethostname, name.data(), kHostNameChars).failed()) {
    return fail(Failure::nameLookupFailed, 0);
  }
  return answerAllocated(STString(name.data()), 0);
}

}  // namespace

void initNameLookupPrims() {
  addCPrimitives({
      {640, getIPHostNum},
      {642, getIPProtoNum},
      {643, getIPServNum},
      {645, getIPHostNam},
      {647, getIPProtoNam},
      {648, getIPServNam},
      {649, primGetHostname},
  });
}
