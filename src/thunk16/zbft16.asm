; ZBFT16.DLL, the 16-bit half of the flat thunk through which the engine reaches 16-bit code on
; Windows 95. The 32-bit half, ZBFT32.DLL, calls the routines of the routine table; callbacks go the
; other way, through KERNEL's bridge to 32-bit code. Nothing here reports: a failure answers 0, or
; KERNEL's own error value.

%include "neFile.inc"
%include "procedures.inc"

; KERNEL's functions, by ordinal.
LocalInit           equ 4
GlobalAlloc         equ 15
GlobalFree          equ 17
GlobalLock          equ 18
GlobalUnlock        equ 19
UnlockSegment       equ 24
GetProcAddress      equ 50
LoadLibrary         equ 95
FreeLibrary         equ 96
AllocDStoCSAlias    equ 171
FreeSelector        equ 176
GlobalFix           equ 197
GlobalUnfix         equ 198
ThunkConnect16      equ 651

LOCAL_HEAP_BYTES    equ 1024

beginLibrary "ZBFT16", "Tessaron 16-bit DLL interface--16-bit", LibEntry, LOCAL_HEAP_BYTES

export 1, ZB_THUNKDATA16, DATA_SEGMENT
export 2, DLLENTRYPOINT
export 3, THK16LOADLIBRARY
export 4, THK16FREELIBRARY
export 5, THK16GETPROCADDRESS
export 6, THK16ALLOC
export 7, THK16FREE
export 8, THK16XLATE3216
export 9, THK16XLATE1632
export 10, THK16CALLPASCAL
export 11, THK16CALLCDECL
export 12, THK16ALLOCCBTHUNK
export 13, THK16FREECBTHUNK
export 14, WEP

%include "connection.inc"
%include "memory.inc"
%include "calls.inc"
%include "callbacks.inc"

endLibrary
