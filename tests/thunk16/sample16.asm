; A 16-bit DLL to call. Every function exists in both conventions, as PASCAL_NAME and CDECL_NAME,
; and behaves as a compiled one does.

%include "neFile.inc"
%include "procedures.inc"

beginLibrary "SAMPLE16", "Functions for the tests of 16-bit calls", LibEntry, 0

UNBALANCED equ 0xDEAD

dataSegment
greeting:       db "Hello from 16 bits", 0
staticResult:   times 8 db 0            ; where a C function leaves a result that goes by address
oneAndAHalf:    dq 1.5
quarter:        dd 0.25

codeSegment
LibEntry:
    answer 1
    retf

%macro function 1
    export lastOrdinal + 1, %[prefix]%1
    procedure %[prefix]%1, convention
%endmacro

%macro hiddenParameter 0
    %if isPascal
        parameter .hidden, 2
    %endif
%endmacro

; Leaves the address for such a result in ES:DI, and in DX:AX.
%macro resultAddress 0
    %if isPascal
        mov dx, ss
        mov ax, [bp + .hidden]
    %else
        mov dx, ds
        mov ax, staticResult
    %endif
    mov es, dx
    mov di, ax
%endmacro

; Calls .callback with the arguments in this convention's order, and answers UNBALANCED unless it
; leaves the stack as it should. With a buffer, a Pascal callback gets that as its hidden argument.
; callBack BUFFER-OR-NONE, {ARGUMENT}...
%macro callBack 1-*
    %xdefine %%buffer %1
    mov si, sp
    %if isPascal
        %rep %0 - 1
            %rotate 1
            pushEach %1
        %endrep
        %ifnidn %%buffer, none
            lea ax, [bp + %%buffer]
            push ax
        %endif
    %else
        %rep %0 - 1
            %rotate -1
            pushEach %1
        %endrep
        mov si, sp
    %endif
    call far [bp + .callback]
    cmp si, sp
    je %%balanced
    answer UNBALANCED
    jmp .return
%%balanced:
%endmacro

%macro functions 2
%xdefine prefix %1
%xdefine convention %2

function ECHO                           ; long (long)
    parameter .value, 4
begin
    mov ax, [bp + .value]
    mov dx, [bp + .value + 2]
end

function SUBTRACT                       ; long (short, long)
    parameter .first, 2
    parameter .second, 4
begin
    mov ax, [bp + .first]
    cwd
    sub ax, [bp + .second]
    sbb dx, [bp + .second + 2]
end

function DIVIDE                         ; double (float, double)
    parameter .first, 4
    parameter .second, 8
    hiddenParameter
begin
    resultAddress
    fld dword [bp + .first]
    fdiv qword [bp + .second]
    fstp qword [es:di]
end

function NARROW                         ; float (double)
    parameter .value, 8
    hiddenParameter
begin
    resultAddress
    fld qword [bp + .value]
    fstp dword [es:di]
end

function GREETING                       ; char far* (void)
begin
    mov ax, greeting
    mov dx, ds
end

function SHIFT                          ; short (char far*, char): adds to each, and counts
    parameter .text, 4
    parameter .amount, 2
begin
    les di, [bp + .text]
    mov cl, [bp + .amount]
    xor ax, ax
.next:
    cmp byte [es:di], 0
    je .return
    add [es:di], cl
    inc di
    inc ax
    jmp .next
end

function PAIR                           ; struct {short, short} (short, short)
    parameter .first, 2
    parameter .second, 2
    hiddenParameter
begin
    %if isPascal
        resultAddress
        pushEach word [bp + .second], word [bp + .first]
        pop dword [es:di]
    %else
        mov ax, [bp + .first]
        mov dx, [bp + .second]
    %endif
end

function EXTEND                         ; struct {char[5]} (struct {char[3]}, short): joins them
    parameter .three, 4
    parameter .two, 2
    hiddenParameter
begin
    resultAddress
    mov ecx, [bp + .three]
    mov [es:di], ecx
    mov cx, [bp + .two]
    mov [es:di + 3], cx
end

function CALL_LONG                      ; long (long (*)(short, long, char))
    parameter .callback, 4
begin
    callBack none, {-2}, {dword 100000}, {"A"}
end

function CALL_DOUBLE                    ; long (double (*)(float, double)): 1000 times that
    parameter .callback, 4
    variable .buffer, 8
begin
    callBack .buffer, {dword [quarter]}, {dword [oneAndAHalf + 4], dword [oneAndAHalf]}
    mov es, dx
    mov di, ax
    fld qword [es:di]
    mov dword [bp + .buffer], 1000
    fimul dword [bp + .buffer]
    fistp dword [bp + .buffer]
    mov ax, [bp + .buffer]
    mov dx, [bp + .buffer + 2]
end

function CALL_FOR_ADDRESS               ; long (T (*)(struct {char[3]}, short)): bytes 2 to 5 of
    parameter .callback, 4              ; a T that comes back in memory
    variable .buffer, 6
begin
    callBack .buffer, {dword 0x030201}, {0x0504}
    mov es, dx
    mov di, ax
    mov ax, [es:di + 2]
    mov dx, [es:di + 4]
end
%endmacro

functions PASCAL_, pascal
functions CDECL_, cdecl

endLibrary
