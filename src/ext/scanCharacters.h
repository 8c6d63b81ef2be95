// The inner loop of text layout: adding up the widths of a run of characters until one needs
// special handling, the right margin is crossed or the run ends. A failure leaves the scanner as
// it was.
#pragma once

void initScanCharPrimitives();
