// The ring through which keys, buttons and window changes reach the image. The platform's window
// procedures fill it and the image's input process drains it, both on the main thread. Neither
// allocates, and the oops in an event are immediates, so the collectors never look here.
#pragma once

#include <array>

#include "base/oop.h"

enum class EventType {
  raw = 0,  // only the host's message says what happened
  keyDown = 1,
  keyUp = 2,
  buttonDown = 3,
  buttonUp = 4,
  motion = 5,
  activate = 6,
  deactivate = 7,
  expose = 8,
  configure = 9,
  closeRequest = 10,
  collapse = 11,
  expand = 12,
  systemColors = 13,
  destroyed = 14,
};

// Pointer and key events: x, y, screen x, screen y, and the meta bits or the button's number.
// Expose and configure: left, top, width, height, 0.
using EventIntegers = std::array<std::int32_t, 5>;

struct EventRecord {
  EventType type = EventType::raw;
  Word windowId = 0;
  Word time = 0;
  EventIntegers integers{};
  Oop value = smallInteger(0);  // a key's Character or code; a button event's meta bits
};

// `hostEvent` points at pdSizeOfEvent() bytes. A full ring drops the event.
void queueTypedEvent(const EventRecord& event, const void* hostEvent);

void initInput();

// Registered with the environment's primitives.
Oop primGetSizeOfInput(Oop receiver);
