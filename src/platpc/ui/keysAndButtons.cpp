#include "platpc/ui/keysAndButtons.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "base/pd.h"
#include "platpc/os/platform.h"

namespace {

int numberOfMouseButtons = 2;
Word gbliMetabits = 0;
bool mouseButtonsSwapped = false;

// Set by an activation: the next motion first tells the image what it may have missed.
bool waitingMouseMove = false;
HWND activeWindow = nullptr;

// ---- The pointer ----

// A monitor to the left of or above the main one has negative coordinates.
POINT unpackPoint(DWORD packed) {
  return {static_cast<SHORT>(LOWORD(packed)), static_cast<SHORT>(HIWORD(packed))};
}

EventIntegers pointerEvent(POINT client, POINT screen, Word last) {
  return {client.x, client.y, screen.x, screen.y, static_cast<std::int32_t>(last)};
}

// Where the pointer was at the time of the current message.
EventIntegers getCursorPositions(HWND window, Word last) {
  const POINT screen = unpackPoint(GetMessagePos());
  POINT client = screen;
  ScreenToClient(window, &client);
  return pointerEvent(client, screen, last);
}

EventIntegers mousePosition(const WindowMessage& m, Word last) {
  const POINT client = unpackPoint(m.lParam);
  POINT screen = client;
  ClientToScreen(m.window, &screen);
  return pointerEvent(client, screen, last);
}

// ---- Buttons ----

bool hasThreeButtons() { return numberOfMouseButtons >= 3; }

Word rightButtonBit(bool withControl) {
  return withControl == hasThreeButtons() ? kButton2 : kButton3;
}

void updateMetaState() {
  gbliMetabits = mouseButtonsSwapped ? buttonsDown(VK_RBUTTON, VK_LBUTTON)
                                     : buttonsDown(VK_LBUTTON, VK_RBUTTON);
  if (isDown(VK_SHIFT)) gbliMetabits |= kShiftKey;
  if (isDown(VK_CONTROL)) gbliMetabits |= kControlKey;
  if (isDown(VK_MENU)) gbliMetabits |= kAltKey;
}

void queueButton(WindowMessage& m, EventType type, Word bit) {
  const Word number = std::bit_width(bit);
  m.queue(type, mousePosition(m, number), smallInteger(gbliMetabits));
}

void press(WindowMessage& m, Word bit) {
  gbliMetabits |= bit;
  SetCapture(m.window);
  queueButton(m, EventType::buttonDown, bit);
}

void release(WindowMessage& m, Word bit) {
  gbliMetabits &= ~bit;
  if ((gbliMetabits & kAnyButton) == 0) ReleaseCapture();
  queueButton(m, EventType::buttonUp, bit);
}

// Ctrl may have changed since the press, so the meta bits say which button this was.
void releaseRightButton(WindowMessage& m) {
  const Word bit = (gbliMetabits & kButton3) != 0 ? kButton3 : kButton2;
  if (!hasThreeButtons()) gbliMetabits &= ~kButton2;
  release(m, bit);
}

void onMouseMove(WindowMessage& m) {
  if (waitingMouseMove) {
    waitingMouseMove = false;
    updateMetaState();
    m.queueAlso({EventType::buttonDown, 0, m.timeStamp, getCursorPositions(activeWindow, 0),
                 smallInteger(gbliMetabits)});
  }
  m.queue(EventType::motion, mousePosition(m, gbliMetabits));
}

// ---- Keys ----

// The image's codes for the upper part of Latin-1, unless it asks for Unicode.
constexpr std::array<std::uint16_t, 96> initCharMap = {
    0xA0,   0xA1,   0xA2,   0xA3,   0xA4,   0xA5,   0xEF6B, 0xA7,    //
    0xC8,   0xD3,   0xE3,   0xAB,   0xEF6A, 0xD0,   0xD2,   0xC5,    //
    0xCA,   0xB1,   0xB2,   0xB3,   0xC2,   0xB5,   0xB6,   0xB7,    //
    0xCB,   0xD1,   0xEB,   0xBB,   0xBC,   0xBD,   0xBE,   0xBF,    //
    0xF121, 0xF122, 0xF123, 0xF124, 0xF127, 0xF128, 0xE1,   0xF12D,  //
    0xF130, 0xF131, 0xF132, 0xF135, 0xF13E, 0xF13F, 0xF140, 0xF144,  //
    0xE2,   0xF14C, 0xF14F, 0xF150, 0xF151, 0xF152, 0xF154, 0xB4,    //
    0xE9,   0xF15F, 0xF160, 0xF161, 0xF165, 0xF16B, 0xEC,   0xFB,    //
    0xF1A1, 0xF1A2, 0xF1A3, 0xF1A4, 0xF1A7, 0xF1A8, 0xF1,   0xF1AD,  //
    0xF1B0, 0xF1B1, 0xF1B2, 0xF1B5, 0xF1BE, 0xF1BF, 0xF1C0, 0xF1C4,  //
    0xF3,   0xF1CC, 0xF1CF, 0xF1D0, 0xF1D1, 0xF1D2, 0xF1D4, 0xB8,    //
    0xF9,   0xF1DF, 0xF1E0, 0xF1E1, 0xF1E5, 0xF1EB, 0xFC,   0xF1ED,
};

using CharacterTable = std::array<std::uint16_t, 256>;

constexpr CharacterTable characterTable(bool unicode) {
  CharacterTable table{};
  std::iota(table.begin(), table.end(), 0);
  if (!unicode) std::ranges::copy(initCharMap, table.end() - initCharMap.size());
  return table;
}

constinit CharacterTable ISO8859 = characterTable(false);

Oop typedCharacter(WPARAM code) {
  return character(code < ISO8859.size() ? ISO8859[code] : LOWORD(code));
}

struct KeyCode {
  WPARAM virtualKey;
  int code;
  Word metaBit = 0;
};

constexpr KeyCode fKeyMap[] = {
    {VK_SHIFT, 0x2000F, kShiftKey},
    {VK_CONTROL, 0x20011, kControlKey},
    {VK_MENU, 0x20015, kAltKey},
    {VK_HOME, 0x20001},
    {VK_LEFT, 0x20002},
    {VK_RIGHT, 0x20003},
    {VK_UP, 0x20004},
    {VK_DOWN, 0x20005},
    {VK_PRIOR, 0x20006},
    {VK_NEXT, 0x20007},
    {VK_END, 0x20008},
    {VK_INSERT, 0x2000E},
    {VK_HELP, 0x20017},
    {VK_NUMLOCK, 0x2001B},
};

constexpr int kF1Code = 0x20020;  // and so on up to F16
constexpr Word kDeleteCharacter = 127;

std::optional<KeyCode> keyCodeOf(WPARAM virtualKey) {
  if (virtualKey >= VK_F1 && virtualKey <= VK_F16) {
    return KeyCode{virtualKey, kF1Code + static_cast<int>(virtualKey - VK_F1)};
  }
  const auto* found = std::ranges::find(fKeyMap, virtualKey, &KeyCode::virtualKey);
  return found != std::end(fKeyMap) ? std::optional(*found) : std::nullopt;
}

void queueNewAscii(WindowMessage& m, EventType type, Oop keyValue) {
  m.queue(type, getCursorPositions(m.window, gbliMetabits), keyValue);
}

// A key that types a character is left to WM_CHAR.
Reply onKey(WindowMessage& m, EventType type) {
  if (m.wParam == VK_TAB) {
    if ((gbliMetabits & kControlKey) != 0) queueNewAscii(m, type, typedCharacter('\t'));
    m.queued = true;
  } else if (m.wParam == VK_DELETE) {
    queueNewAscii(m, type, character(kDeleteCharacter));
  } else if (const auto key = keyCodeOf(m.wParam)) {
    const bool down = type == EventType::keyDown;
    const bool repeatedModifier = down && (gbliMetabits & key->metaBit) != 0;
    gbliMetabits = down ? gbliMetabits | key->metaBit : gbliMetabits & ~key->metaBit;
    if (!repeatedModifier) queueNewAscii(m, type, smallInteger(key->code));
  }
  // Alt is the image's: the default procedure would enter the system menu.
  return m.wParam == VK_MENU ? Reply(TRUE) : kPassOn;
}

Reply onCharacter(WindowMessage& m) {
  queueNewAscii(m, EventType::keyDown, typedCharacter(m.wParam));
  queueNewAscii(m, EventType::keyUp, typedCharacter(m.wParam));
  return m.message == WM_SYSCHAR ? Reply(TRUE) : kPassOn;
}

}  // namespace

Word buttonsDown(int leftKey, int rightKey) {
  Word buttons = 0;
  if (isDown(leftKey)) buttons |= kButton1;
  if (isDown(VK_MBUTTON)) buttons |= kButton2;
  if (isDown(rightKey)) buttons |= rightButtonBit(isDown(VK_CONTROL));
  return buttons;
}

// Win32s cannot count them.
void countMouseButtons() {
  const int present = isWin32s() ? numberOfMouseButtons : GetSystemMetrics(SM_CMOUSEBUTTONS);
  const int wanted = profileInt("MouseButtons", present);
  numberOfMouseButtons = isWin32s() ? wanted : std::min(wanted, present);
}

EventIntegers noteActivation(HWND window, bool activated) {
  mouseButtonsSwapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  updateMetaState();
  if (activated) {
    activeWindow = window;
    waitingMouseMove = true;
  }
  return getCursorPositions(window, gbliMetabits);
}

Reply handleKeyOrButton(WindowMessage& m) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return onKey(m, EventType::keyDown);
    case WM_KEYUP:
    case WM_SYSKEYUP: return onKey(m, EventType::keyUp);
    case WM_CHAR:
    case WM_SYSCHAR: return onCharacter(m);
    case WM_MOUSEMOVE: onMouseMove(m); break;
    case WM_LBUTTONDOWN: press(m, kButton1); break;
    case WM_LBUTTONUP: release(m, kButton1); break;
    case WM_MBUTTONDOWN: press(m, kButton2); break;
    case WM_MBUTTONUP: release(m, kButton2); break;
    case WM_RBUTTONDOWN: press(m, rightButtonBit((gbliMetabits & kControlKey) != 0)); break;
    case WM_RBUTTONUP: releaseRightButton(m); break;
    default: break;
  }
  return kPassOn;
}

StringEncoding pdStringEncoding(bool unicodeRequested) {
  ISO8859 = characterTable(unicodeRequested);
  return {"ISO8859L1", &ISO8859};
}
