// The names of Windows error codes, for the image: an errno-style class and the symbolic name.
#pragma once

void initOSErrorCodePrims();
