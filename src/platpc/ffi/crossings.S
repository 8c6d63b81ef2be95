// The machine code between the engine and C functions that are known only at run time.

        .intel_syntax noprefix
        .text

#define ROUTINE(name) .globl _##name; _##name:

// ---- Out: the fields of a StackCall (callC.cpp) ----

#define CALL_FUNCTION 0
#define CALL_ARGUMENT_BYTES 4
#define CALL_FILL 8
#define CALL_CLOSURE 12
#define CALL_RESULT_IN_ST0 16
#define CALL_EAX 20
#define CALL_EDX 24
#define CALL_ST0 28

// Lies between the block and our saved registers, for a function that takes more than was declared.
#define SLACK 16
#define SAVED_REGISTER_BYTES 12

ROUTINE(callWithArgumentBlock)
        push    ebp
        mov     ebp, esp
        push    ebx
        push    esi
        push    edi
        mov     ebx, [ebp + 8]
        mov     eax, [ebx + CALL_ARGUMENT_BYTES]
        add     eax, SLACK
        call    ___chkstk_ms            // touches the pages in order, as the stack's guard demands
        sub     esp, eax
        and     esp, -16

        mov     eax, esp
        push    [ebx + CALL_CLOSURE]
        push    eax
        call    [ebx + CALL_FILL]
        add     esp, 8
        test    al, al
        jz      1f

        call    [ebx + CALL_FUNCTION]
        mov     ebx, [ebp + 8]
        mov     [ebx + CALL_EAX], eax
        mov     [ebx + CALL_EDX], edx
        cmp     dword ptr [ebx + CALL_RESULT_IN_ST0], 0
        je      1f
        fstp    tbyte ptr [ebx + CALL_ST0]

1:      lea     esp, [ebp - SAVED_REGISTER_BYTES]
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret

// ---- In: a thunk calls one of these, which hands a ThunkExit (incomingCall.h) to its handler ----

#define EXIT_LOW 0
#define EXIT_HIGH 4
#define EXIT_IN_ST0 8
#define EXIT_STACK 12

.macro THUNK_ENTRY handler
        push    esp
        push    0
        push    0
        push    0
        push    esp
        call    \handler
        add     esp, 4
        cmp     dword ptr [esp + EXIT_IN_ST0], 0
        je      1f
        fld     qword ptr [esp + EXIT_LOW]
1:      mov     eax, [esp + EXIT_LOW]
        mov     edx, [esp + EXIT_HIGH]
        mov     esp, [esp + EXIT_STACK]
        ret
.endm

thunkEntry:
        THUNK_ENTRY _thunkProcess

comThunkEntry:
        THUNK_ENTRY _invokeCOMMethod

// ---- The patterns from which thunks are copied; PATCHED is replaced in each copy ----

#define PATCHED 0x7FFF

        .section .rdata, "dr"

ROUTINE(thunkCode)
        {load} mov edx, esp
        push    edx
        push    PATCHED                 // the thunk's own address
        nop
        nop
        nop
        mov     eax, offset thunkEntry
        call    eax
        add     esp, 8
        ret     PATCHED

ROUTINE(comThunkCode)
        {load} mov edx, esp
        mov     eax, offset comThunkEntry
        push    edx
        call    eax
        add     esp, 4
        ret     PATCHED

// Takes the place of a pattern's last instruction when the caller removes the arguments.
ROUTINE(plainReturnCode)
        ret
        .byte   0, 0
