// Whole files sent to the default printer. Both answer whether all of the file was spooled.
#pragma once

bool PrintTextFile(const char* path);
bool PrintPostScriptFile(const char* path);
