// Requests are the engine's software interrupts: work that must happen soon, between two Smalltalk
// steps. Raising one makes translated code enter the engine at its next method entry or backward
// jump. They are counted, so one raised while its handler runs stays pending.
#pragma once

#include <atomic>
#include <cstdint>

enum class Request {
  input = 0,
  windowMessages = 1,
  poll = 2,
  timer = 3,
  display = 4,
  userPoll = 5,
  childStatus = 6,
  threads = 7,
  scavenge = 8,
  lowSpace = 9,
  processSwitch = 10,
};

// Any thread may call this one.
void setRequest(Request request);

void clearRequest(Request request);
bool isRequested(Request request);
bool anyRequests();
bool anyAsyncRequests();  // any of input ... threads

// The modules above the stack manager name the handlers of their requests: timer, userPoll,
// childStatus and threads. A request without a handler is only acknowledged.
void setRequestHandler(Request request, void (*handler)());

void handleAsyncRequests();

// The top frame must be complete. Does not return if it switches processes.
void handleRequests();

// Translated code counts this down at every method entry and backward jump, and calls servePoll()
// when it is negative.
inline std::atomic<std::int32_t> pollCounter;

// Synchronises input if the counter has run out, and then acts like handleRequests().
void servePoll();
