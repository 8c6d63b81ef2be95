/*
 * Lets any thread ask the main thread for work, which it does when it next polls. Each kind of
 * request has a pair of counts, and one more pair covers them all, so that anyRequests() is a
 * single comparison. servePoll() leads to handleRequests(), which acknowledges each request before
 * serving it.
 */
#include "stack/requests.h"

#include <algorithm>
#include <array>

#include "base/pd.h"
#include "mman/gc/mmScavenge.h"
#include "mman/prims/memoryPrims.h"
#include "mman/scheduler.h"

namespace {

constexpr std::int32_t interruptPollCount = 2500;

// Other threads raise requests; only the main thread acknowledges them.
struct Counter {
  std::atomic<Word> raised;
  Word acknowledged;

  // Only a difference counts, so several raises before an acknowledgement are served once: 5
  // raised against 3 acknowledged is one pending request.
  bool isPending() const { return raised != acknowledged; }
  void acknowledge() { acknowledged = raised; }
};

constexpr Word kRequestCount = static_cast<Word>(Request::processSwitch) + 1;

Counter anyRequest;
std::array<Counter, kRequestCount> counters;
std::array<void (*)(), kRequestCount> handlers;

Counter& counterOf(Request request) { return counters[static_cast<Word>(request)]; }

// Acknowledges first, so that a request raised by its own handler stays pending.
bool take(Request request) {
  if (!isRequested(request)) return false;
  clearRequest(request);
  return true;
}

}  // namespace

void setRequest(Request request) {
  // In this order: whoever sees that some request is pending then finds which.
  ++counterOf(request).raised;
  ++anyRequest.raised;
  pollCounter = -1;
}

void clearRequest(Request request) { counterOf(request).acknowledge(); }

bool isRequested(Request request) { return counterOf(request).isPending(); }

bool anyRequests() { return anyRequest.isPending(); }

bool anyAsyncRequests() {
  // The end is exclusive: this covers the requests numbered below scavenge, so the order of the
  // enumeration matters.
  return std::any_of(counters.data(), &counterOf(Request::scavenge),
                     [](const Counter& counter) { return counter.isPending(); });
}

void setRequestHandler(Request request, void (*handler)()) {
  handlers[static_cast<Word>(request)] = handler;
}

void handleAsyncRequests() {
  bool inputWanted = false;
  for (const Request request : {Request::input, Request::windowMessages, Request::poll}) {
    // Unlike ||, this calls take() for all three, so that one synchronization settles them
    // together.
    inputWanted |= take(request);
  }
  if (inputWanted) pdSynchronizeInput();

  for (const Request request : {Request::childStatus, Request::display, Request::timer,
                                Request::userPoll, Request::threads}) {
    if (!take(request)) continue;
    // A request without a handler has already been acknowledged and is dropped.
    if (const auto handler = handlers[static_cast<Word>(request)]) handler();
  }
}

void handleRequests() {
  // Must come before the individual requests are examined; a raise during the handling then leaves
  // anyRequests() true for another pass.
  anyRequest.acknowledge();
  handleAsyncRequests();
  if (take(Request::scavenge)) scavengeNewSpace();
  if (take(Request::lowSpace)) lowSpaceResponse();
  if (take(Request::processSwitch)) processSwitch();
}

void servePoll() {
  // Negative also when setRequest() forced it, so a request does not wait for the count to run
  // out.
  if (pollCounter < 0) {
    pollCounter = interruptPollCount;
    pdSynchronizeInput();
  }
  if (anyRequests()) handleRequests();
}
