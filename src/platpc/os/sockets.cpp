#include "platpc/os/sockets.h"

#include <algorithm>
#include <array>

#include "mman/registrySlots.h"
#include "mman/storeCheck.h"
#include "platpc/os/ioProtocol.h"
#include "platpc/os/socketLibrary.h"
#include "platpc/ui/windowClasses.h"
#include "stack/primitive.h"
#include "tran/primitiveTable.h"

namespace {

constexpr WORD kWinSockVersion = MAKEWORD(1, 1);

constexpr long kConnectedEvents = FD_READ | FD_WRITE | FD_CLOSE;
constexpr long kNewSocketEvents = kConnectedEvents | FD_ACCEPT | FD_CONNECT;
constexpr long kListenerEvents = FD_ACCEPT;

constexpr int kBadSocketArgument = -5;
constexpr int kNoMemoryForAnswer = 8;
constexpr int kBadDescriptor = 9;

constexpr int kAddressBytes = sizeof(sockaddr);
constexpr Word kOptionBytes = 256;

Slot sa_classX = Slot::none;  // the class of socket addresses

// ---- Events ----

bool isSocket(const IOBlock& block) { return block.kind == IOKind::socket; }

IOBlock* pioblockOfHandle(Word socket) {
  return findIOBlock(
      [=](const IOBlock& block) { return isSocket(block) && block.handle == socket; });
}

bool wouldBlock(IOResult result) { return result.error == WSAEWOULDBLOCK; }

// Every attempt to read or accept makes WinSock post the next event, except that a close is posted
// only once, perhaps while data is still waiting. From then on readSem stays disarmed. A call that
// would block shows that the close belonged to an earlier connection with the same handle.
IOResult rearmedForRead(IOBlock& block, IOResult result) {
  if (wouldBlock(result)) block.peerClosed = false;
  block.readSem.armed = !block.peerClosed;
  return result;
}

// WinSock posts an event for writing only after a call that would have blocked.
IOResult rearmedForWrite(IOBlock& block, IOResult result) {
  if (wouldBlock(result)) block.writeSem.armed = true;
  return result;
}

IOResult selectEvents(Word socket, long events) {
  return callSocketLibrary(gblSocketLib.WSAAsyncSelect, socket, gblhwndSocket, kSocketMessage,
                           events);
}

// Wine may post a listener's event for a connection that has been accepted already, and an accept
// that then would block does not make it post the next, as WinSock's does: the listener would wait
// for ever while connections queue. Selecting the events again makes it post one for a connection
// that is waiting, or else for the next to come.
IOResult rearmedForAccept(IOBlock& block, IOResult result) {
  if (wouldBlock(result)) selectEvents(block.handle, kListenerEvents);
  return rearmedForRead(block, result);
}

// ---- Operands and answers ----

IOBlock* socketOf(Oop accessor) {
  IOBlock* block = accessorBlock(accessor);
  return block != nullptr && isSocket(*block) ? block : nullptr;
}

bool isSocketAddress(Oop oop) { return isBytes(oop) && byteSizeOf(oop) >= kAddressBytes; }

char* charsOf(std::span<Byte> bytes) { return reinterpret_cast<char*>(bytes.data()); }

Oop failBadArgument(Oop accessor, int argumentCount) {
  return failInto(accessor, kBadSocketArgument, argumentCount, Failure::badArgument);
}

Oop answerResult(Oop accessor, IOResult result, Oop answer, int argumentCount) {
  if (result.failed()) return failIntoWithOsError(accessor, result.error, argumentCount);
  if (answer == Oop::none) {
    return failInto(accessor, kNoMemoryForAnswer, argumentCount, Failure::noMemory);
  }
  return succeedInto(accessor, answer);
}

// Answers the first `length` bytes of what a call has left in a buffer.
template <typename Buffer>
Oop answerBytes(Oop accessor, IOResult result, Slot classSlot, const Buffer& buffer, int length,
                int argumentCount) {
  const Word bytes = std::min<Word>(length, sizeof buffer);
  const Oop answer =
      result.failed() ? Oop::none : newByteObject(registry(classSlot), &buffer, bytes);
  return answerResult(accessor, result, answer, argumentCount);
}

// Gives a fresh socket its events and its IOBlock, and answers its handle ByteArray. Otherwise
// closes it and answers Oop::none, with WinSock's error, if that was the cause, in `result`.
Oop adoptSocket(Word socket, long events, IOResult& result) {
  if (!result.failed()) result = selectEvents(socket, events);
  const Oop name = result.failed() ? Oop::none : newNamedIOBlock(IOKind::socket, socket).name;
  if (name == Oop::none) closeSocket(socket);
  return name;
}

Oop failAdoption(Oop holder, IOResult result, int argumentCount) {
  return result.failed() ? failIntoWithOsError(holder, result.error, argumentCount)
                         : failInto(holder, kIONoMemory, argumentCount);
}

// ---- Opening and closing ----

bool startSocketLibrary(Oop addressClass) {
  const Slot slot = allocSysOopSlot();
  if (slot == Slot::none) return false;
  sa_classX = slot;
  registerSysOop(addressClass, slot);
  WSADATA description;
  if (gblSocketLib.WSAStartup(kWinSockVersion, &description) != 0) return false;
  gblSocketLib.started = true;
  return true;
}

// The argument holds the class of socket addresses.
Oop sockInit(Oop receiver, Oop classes) {
  const auto elements = arrayElements(classes);
  if (elements.size() != 1 || classType(elements.front()) == ClassType::notAClass) {
    return fail(Failure::badArgument, 1);
  }
  const Oop addressClass = elements.front();
  if (!loadSocketLibrary()) return fail(Failure::general, 1);
  if (startSocketLibrary(addressClass)) return receiver;
  freeSocketLibrary();
  return fail(Failure::general, 1);
}

Oop sockOpen(Oop /*receiver*/, Oop family, Oop type, Oop protocol, Oop holder) {
  if (!isErrorHolder(holder)) return fail(Failure::badArgument, 4);
  if (!isSmallInteger(family) || !isSmallInteger(type) || !isSmallInteger(protocol)) {
    return failInto(holder, kIOBadArgument, 4, Failure::badArgument);
  }
  const IOResult opened =
      callSocketLibrary(gblSocketLib.socket, intValue(family), intValue(type), intValue(protocol));
  if (opened.failed()) return failIntoWithOsError(holder, opened.error, 4);
  u_long nonBlocking = 1;
  IOResult setUp = callSocketLibrary(gblSocketLib.ioctlsocket, opened.value, FIONBIO, &nonBlocking);
  const Oop name = adoptSocket(opened.value, kNewSocketEvents, setUp);
  return name != Oop::none ? succeedInto(holder, name) : failAdoption(holder, setUp, 4);
}

// Answers the handle of the new connection and the address of its peer.
Oop sockAccept(Oop accessor) {
  IOBlock* block = socketOf(accessor);
  if (block == nullptr) return failBadArgument(accessor, 0);
  sockaddr peer{};
  int length = sizeof peer;
  const IOResult accepted = rearmedForAccept(
      *block, callSocketLibrary(gblSocketLib.accept, block->handle, &peer, &length));
  if (accepted.failed()) return failIntoWithOsError(accessor, accepted.error, 0);

  const Oop pair = newArrayOf({nilOop(), newByteObject(registry(sa_classX), &peer, sizeof peer)});
  if (pair == Oop::none) {
    closeSocket(accepted.value);
    return failInto(accessor, kNoMemoryForAnswer, 0, Failure::noMemory);
  }
  IOResult setUp;
  const Oop name = adoptSocket(accepted.value, kConnectedEvents, setUp);
  if (name == Oop::none) return failAdoption(accessor, setUp, 0);
  storeSlot(pair, 0, name);
  return succeedInto(accessor, pair);
}

Oop sockClose(Oop accessor) {
  IOBlock* block = socketOf(accessor);
  if (block == nullptr) return failInto(accessor, kIOBadArgument, 0);
  const IOResult closed = closeSocket(block->handle);
  freeIOBlock(block);
  return closed.failed() ? failInto(accessor, closed.error, 0) : succeedInto(accessor, accessor);
}

// ---- Connections ----

Oop sockBind(Oop accessor, Oop address) {
  const IOBlock* block = socketOf(accessor);
  if (block == nullptr || !isBytes(address)) return failBadArgument(accessor, 1);
  const IOResult bound = callSocketLibrary(gblSocketLib.bind, block->handle,
                                           bodyOf<sockaddr>(address), byteSizeOf(address));
  return answerResult(accessor, bound, accessor, 1);
}

Oop sockListen(Oop accessor, Oop backlog) {
  const IOBlock* block = socketOf(accessor);
  if (block == nullptr || !isSmallInteger(backlog)) return failBadArgument(accessor, 1);
  IOResult result = callSocketLibrary(gblSocketLib.listen, block->handle, intValue(backlog));
  if (!result.failed()) result = selectEvents(block->handle, kListenerEvents);
  return answerResult(accessor, result, accessor, 1);
}

// Usually fails with WSAEWOULDBLOCK; writeSem is then signalled when the attempt has ended.
Oop sockConnect(Oop accessor, Oop address) {
  IOBlock* block = socketOf(accessor);
  if (block == nullptr || !isSocketAddress(address)) return failBadArgument(accessor, 1);
  const IOResult connected = callSocketLibrary(gblSocketLib.connect, block->handle,
                                               bodyOf<sockaddr>(address), kAddressBytes);
  return answerResult(accessor, rearmedForWrite(*block, connected), accessor, 1);
}

Oop sockShutdown(Oop accessor, Oop how) {
  const IOBlock* block = socketOf(accessor);
  if (block == nullptr || !isSmallInteger(how)) return failBadArgument(accessor, 1);
  const IOResult shut = callSocketLibrary(gblSocketLib.shutdown, block->handle, intValue(how));
  return answerResult(accessor, shut, accessor, 1);
}

// ---- Datagrams ----

IOResult receiveFrom(IOBlock& block, Oop address, std::span<Byte> buffer, int flags) {
  const auto sender = bytesOf(address);
  int length = static_cast<int>(sender.size());
  const IOResult received =
      callSocketLibrary(gblSocketLib.recvfrom, block.handle, charsOf(buffer), buffer.size(), flags,
                        bodyOf<sockaddr>(address), &length);
  if (!received.failed()) {
    std::ranges::fill(sender.subspan(std::min<Word>(length, sender.size())), 0);
  }
  return rearmedForRead(block, received);
}

IOResult sendTo(IOBlock& block, Oop address, std::span<Byte> buffer, int flags) {
  return rearmedForWrite(
      block, callSocketLibrary(gblSocketLib.sendto, block.handle, charsOf(buffer), buffer.size(),
                               flags, bodyOf<sockaddr>(address), byteSizeOf(address)));
}

// A datagram may be empty.
template <IOResult transfer(IOBlock&, Oop, std::span<Byte>, int)>
Oop datagramTransfer(Oop accessor, Oop address, Oop buffer, Oop start, Oop count, Oop flags) {
  IOBlock* block = socketOf(accessor);
  const auto bytes = transferRange(buffer, start, count, 0);
  if (block == nullptr || !bytes || !isSocketAddress(address) || !isSmallInteger(flags)) {
    return failBadArgument(accessor, 5);
  }
  const IOResult moved = transfer(*block, address, *bytes, intValue(flags));
  return answerResult(accessor, moved, smallInteger(moved.value), 5);
}

constexpr auto sockRecvfrom = datagramTransfer<receiveFrom>;
constexpr auto sockSendto = datagramTransfer<sendTo>;

// ---- Options and addresses ----

Oop sockSetOptions(Oop accessor, Oop level, Oop option, Oop value) {
  const IOBlock* block = socketOf(accessor);
  if (block == nullptr || !isSmallInteger(level) || !isSmallInteger(option)) {
    return failBadArgument(accessor, 3);
  }
  int number = 0;
  std::span<Byte> bytes;
  if (isSmallInteger(value)) {
    number = intValue(value);
    bytes = {reinterpret_cast<Byte*>(&number), sizeof number};
  } else if (isInstanceOf(value, Slot::byteArrayClass)) {
    bytes = bytesOf(value);
  } else if (!isNil(value)) {
    return failBadArgument(accessor, 3);
  }
  const IOResult set = callSocketLibrary(gblSocketLib.setsockopt, block->handle, intValue(level),
                                         intValue(option), charsOf(bytes), bytes.size());
  return answerResult(accessor, set, accessor, 3);
}

Oop sockGetOptions(Oop accessor, Oop level, Oop option) {
  const IOBlock* block = socketOf(accessor);
  if (block == nullptr || !isSmallInteger(level) || !isSmallInteger(option)) {
    return failBadArgument(accessor, 2);
  }
  std::array<char, kOptionBytes> value{};
  int length = sizeof value;
  const IOResult got = callSocketLibrary(gblSocketLib.getsockopt, block->handle, intValue(level),
                                         intValue(option), value.data(), &length);
  return answerBytes(accessor, got, Slot::byteArrayClass, value, length, 2);
}

template <auto SocketLibrary::*query>
Oop socketAddress(Oop accessor) {
  const IOBlock* block = socketOf(accessor);
  if (block == nullptr) return failBadArgument(accessor, 0);
  sockaddr address{};
  int length = sizeof address;
  const IOResult got = callSocketLibrary(gblSocketLib.*query, block->handle, &address, &length);
  return answerBytes(accessor, got, sa_classX, address, length, 0);
}

constexpr auto sockGetName = socketAddress<&SocketLibrary::getsockname>;
constexpr auto sockGetPeer = socketAddress<&SocketLibrary::getpeername>;

Oop sockAtMark(Oop accessor) {
  const IOBlock* block = socketOf(accessor);
  if (block == nullptr) return failInto(accessor, kBadDescriptor, 0, Failure::badReceiver);
  u_long atMark = 0;
  const IOResult asked =
      callSocketLibrary(gblSocketLib.ioctlsocket, block->handle, SIOCATMARK, &atMark);
  return answerResult(accessor, asked, booleanOop(atMark != 0), 0);
}

}  // namespace

// An event that carries an error wakes both directions, whose next call then meets the error.
void sockWSAEvent(WPARAM socket, LPARAM eventAndError) {
  IOBlock* block = pioblockOfHandle(socket);
  if (block == nullptr) return;
  const WORD event = WSAGETSELECTEVENT(eventAndError);
  const bool wakesBoth = (event & FD_CLOSE) != 0 || WSAGETSELECTERROR(eventAndError) != 0;
  if ((event & FD_CLOSE) != 0) block->peerClosed = true;
  if (wakesBoth || (event & (FD_READ | FD_ACCEPT)) != 0) signalIOSem(block->readSem);
  if (wakesBoth || (event & (FD_WRITE | FD_CONNECT)) != 0) signalIOSem(block->writeSem);
}

bool bSocketsAlive() { return findIOBlock(isSocket) != nullptr; }

IOResult bDoSockRecvFunc(IOBlock& block, std::span<Byte> buffer) {
  return rearmedForRead(
      block, callSocketLibrary(gblSocketLib.recv, block.handle, charsOf(buffer), buffer.size(), 0));
}

IOResult bDoSockSendFunc(IOBlock& block, std::span<Byte> buffer) {
  return rearmedForWrite(
      block, callSocketLibrary(gblSocketLib.send, block.handle, charsOf(buffer), buffer.size(), 0));
}

IOResult closeSocket(Word socket) { return callSocketLibrary(gblSocketLib.closesocket, socket); }

void initSocketPrims() {
  addCPrimitives({
      {630, sockSetOptions},
      {631, sockGetOptions},
      {632, sockGetName},
      {633, sockGetPeer},
      {634, sockAtMark},
      {670, sockOpen},
      {671, sockAccept},
      {672, sockBind},
      {673, sockListen},
      {674, sockConnect},
      {675, sockRecvfrom},
      {676, sockSendto},
      {677, sockShutdown},
      {678, sockClose},
      {698, sockInit},
  });
  initNameLookupPrims();
}
