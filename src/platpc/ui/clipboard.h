// Text and bitmaps to and from the clipboard, always as copies: the clipboard owns what it is
// given. The entries for text are in pd.h.
#pragma once

void initClipboardPrims();
