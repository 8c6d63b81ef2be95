// The procedures of the image's windows. They turn messages into input events and answer by
// themselves what only concerns Windows. A message that becomes no typed event still reaches the
// image as a raw one, unless its handler says otherwise.
//
// They can run inside any primitive that calls Windows, so they never collect garbage and never
// switch processes.
#pragma once

#include <windows.h>

#include <optional>

#include "ext/inputQueue.h"

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PopupWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The raw part of every event, as the image reads it.
struct HostEventBlock {
  Word reserved;
  Word windowId;  // 0 while the window has no record
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The message being handled.
struct WindowMessage : HostEventBlock {
  HWND window;
  Word timeStamp;
  bool queued = false;  // no raw event is to follow

  // Queues an event for this window, in place of the raw one.
  void queue(EventType type, const EventIntegers& integers = {}, Oop value = smallInteger(0)) {
    queueAlso({type, windowId, timeStamp, integers, value});
    queued = true;
  }

  void queueAlso(const EventRecord& event) const {
    queueTypedEvent(event, static_cast<const HostEventBlock*>(this));
  }
};

// A handler's answer to Windows, or kPassOn to leave the message to the default procedure.
using Reply = std::optional<LRESULT>;

constexpr std::nullopt_t kPassOn = std::nullopt;
