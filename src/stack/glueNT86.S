// The glue between translated code and the engine's routines; glue.h describes it for C++.
//
// A routine's C++ half preserves ebx, esi, edi and ebp, so a receiver and its arguments pass
// through an engine call untouched.

        .intel_syntax noprefix

// StackRecord
        .equ kSp, 8
        .equ kFp, 12
        .equ kLimit, 16
        .equ kNumArgs, 24
        .equ kReceiver, 28
        .equ kArg0, 32
        .equ kArg1, 36
        .equ kFailAddr, 40
        .equ kPrimErr, 44

// Frame
        .equ kFramePc, 4
        .equ kFrameMyOop, -12
        .equ kFrameReceiver, -20

// Objects
        .equ kClassWord, 4
        .equ kHybridMarkerBit, 2
        .equ kOuterContext, 4

        .macro routine name
        .balign 16
        .globl _\name
_\name:
        .endm

        .macro variable name
        .globl _\name
_\name: .long 0
        .endm

        .macro table name, entries:vararg
        .globl _\name
_\name:
        .irp entry, \entries
        .long _\entry
        .endr
        .endm

// Pushes C arguments, the last one first.
        .macro pushArguments first, others:vararg
        .ifnb \first
        pushArguments \others
        push \first
        .endif
        .endm

// Both leave currentStack in eax.
        .macro switchToEngineStack
        mov eax, [_currentStack]
        mov [eax + kSp], esp
        mov [eax + kFp], ebp
        mov esp, [_CStack]
        .endm

        .macro switchToCurrentStack
        mov eax, [_currentStack]
        mov ecx, [eax + kLimit]
        mov esp, [eax + kSp]
        mov ebp, [eax + kFp]
        mov [_stackLimit], ecx
        .endm

// Glue `name` calls the C++ routine C`name`. With result=yes, ebx becomes what that answers.
        .macro engineCall name, result, arguments:vararg
        routine \name
        switchToEngineStack
        pushArguments \arguments
        call _C\name
        .ifc \result, yes
        mov ebx, eax
        .endif
        switchToCurrentStack
        ret
        .endm

        .data
        .balign 4
        variable currentStack
        variable stackLimit
        variable CStack
        variable CFrame
        variable superForSend

        .text
        routine minGlueInstr
        .fill 8, 1, 0x90

// ---- Sends ----

// The five arities of one family, whose routine takes receiver, selector and argument count.
        .macro unlinkedSends family
        .irp count, 0, 1, 2, 3
        routine unlinkedSend\family\count
        mov ecx, \count
        jmp _unlinkedSend\family
        .endr
        .equ _unlinkedSend\family\()Many, _unlinkedSend\family
        engineCall unlinkedSend\family, no, ebx, edx, ecx
        .endm

        unlinkedSends
        unlinkedSends NoCheck
        unlinkedSends NonImmediate
        unlinkedSends Super

        engineCall rtAbortSendMiss, no, ebx
        engineCall rtRelinkSend, no, ebx, edx, ecx
        engineCall rtRetrySend, no, ebx, edx, ecx
        engineCall dnu, no, ebx, esi, edi

// ---- Entering and leaving frames ----

        engineCall rtAbortSend, no
        engineCall rtAbortPrimFail, no, edx
        engineCall rtEndLoop, no
        engineCall rtCannotResume, no
        engineCall rtHybridReturn, yes, ebx
        engineCall rtMethodReturn, yes, ebx, esi
        engineCall rootReturn, yes, ebx
        engineCall cantReturn, no, ebx

// ---- Bytecodes that need the engine ----

        engineCall rtMakeFullBlock, yes, ebx
        engineCall rtMakeCopyingBlock, yes, ebx, esi
        engineCall rtMakeCopyingBlock1, yes, ebx, esi
        engineCall rtLoadHome, yes, ebx
        engineCall rtCheckStore, no, ebx, esi
        engineCall rtNotBoolean, no, ebx, esi
        engineCall rtBadBytecode, no

        routine rtContextLoadInst
        test byte ptr [ebx + kClassWord], kHybridMarkerBit
        jnz _contextLoadInst
        mov ebx, [ebx]
        ret
        engineCall contextLoadInst, yes, ebx

        routine rtLoadThisContext
        cmp dword ptr [ebp + kFramePc], 0
        jne _LoadThisContext
        mov ebx, [ebp + kFrameMyOop]
        ret
        engineCall LoadThisContext, yes

        routine rtLoadHomeNextOuter
        mov eax, [ebp + kFrameReceiver]
        mov eax, [eax]
        mov eax, [eax + kOuterContext]
        test byte ptr [eax + kClassWord], kHybridMarkerBit
        jz _LoadHomeNextOuter
        mov ebx, [eax]                  // a hybrid context's body pointer is its frame
        ret
        engineCall LoadHomeNextOuter, yes

// ---- Primitives ----
//
// Called before the method has a frame, with the function in edx. The return address is where the
// method goes on if the primitive fails; a success returns straight to the sender.

        .macro enterPrimitive
        mov eax, [_currentStack]
        pop dword ptr [eax + kFailAddr]
        mov [eax + kSp], esp
        mov [eax + kFp], ebp
        mov esp, [_CStack]
        mov [eax + kReceiver], ebx
        mov [eax + kArg0], esi
        mov [eax + kArg1], edi
        .endm

// A primitive that has committed answers through its frame, which also pops the arguments. That
// case is laid out apart, after the routine's return, by answerCommitted: the common case runs
// straight on to the return.
        .macro takeResult
        mov ebx, eax
        switchToCurrentStack
        cmp dword ptr [eax + kReceiver], 0
        je 8f
9:
        .endm

        .macro answerCommitted
8:      mov [esp + 4], ebx
        mov dword ptr [eax + kNumArgs], 0
        jmp 9b
        .endm

// A `ret` would be predicted to go to the failure address, and miss every time.
        .macro returnFromPrimitive
        mov dword ptr [eax + kReceiver], 0
        pop ecx
        jmp ecx
        .endm

        .macro primitiveGlue name, arguments:vararg
        routine \name
        enterPrimitive
        pushArguments \arguments
        call edx
        takeResult
        returnFromPrimitive
        answerCommitted
        .endm

        primitiveGlue rtPrimGlue0, ebx
        primitiveGlue rtPrimGlue1, ebx, esi
        primitiveGlue rtPrimGlue2, ebx, esi, edi

        routine rtPrimGlue3
        mov ecx, 3
        routine rtPrimGlueMany
        enterPrimitive
        mov [eax + kNumArgs], ecx
        pushArguments esi, edi
        mov eax, [eax + kSp]
        sub ecx, 2
1:      add eax, 4
        push dword ptr [eax]
        dec ecx
        jnz 1b
        push ebx
        call edx

// The end of every primitive that may have stacked arguments, or may fail by answering 0.
finishPrimitive:
        takeResult
        test ebx, ebx
        jz primFailGlue
        mov dword ptr [eax + kReceiver], 0
        pop edx
        mov ecx, [eax + kNumArgs]
        cmp ecx, 2
        jle 1f
        lea esp, [esp + ecx * 4 - 4]
1:      jmp edx
        answerCommitted

        routine rtPrimGlueVarArgMany
        enterPrimitive
        mov [eax + kNumArgs], ecx
        push dword ptr [eax + kSp]
        pushArguments ebx, ecx
        call edx
        jmp finishPrimitive

        .macro userPrimitiveGlue arity, count, arguments:vararg
        routine rtUPrimGlue\arity
        enterPrimitive
        mov dword ptr [eax + kNumArgs], \count
        pushArguments edx, \arguments
        call _CrtUPrimGlue\arity
        jmp finishPrimitive
        .endm

        userPrimitiveGlue 0, 0, ebx
        userPrimitiveGlue 1, 1, ebx, esi
        userPrimitiveGlue 2, 2, ebx, esi, edi
        userPrimitiveGlue 3, 3, ebx, esi, edi
        userPrimitiveGlue Many, ecx, esi, edi, ecx

// Both are entered with currentStack in eax and the stack as the method found it.
primFailGlue:
        mov ebx, [eax + kReceiver]
        mov dword ptr [eax + kReceiver], 0
        routine primFailShort
        mov edx, [eax + kPrimErr]
        mov esi, [eax + kArg0]
        mov edi, [eax + kArg1]
        jmp dword ptr [eax + kFailAddr]

        engineCall rtCarefulCallPrim, yes, ebx

// ---- Leaving the engine's frames behind ----

        .macro leaveEngine
        call _dropHandlersBelowMark
        switchToCurrentStack
        .endm

        routine backToNcodePopping
        leaveEngine
        mov edx, [eax + kPrimErr]
        pop ebx
        pop esi
        pop edi
        ret

        routine inToNcode
        leaveEngine
        mov ebx, [esp + 4]
        ret

// The image can make a process resume behind a send, where ebx is taken for the answer; so it must
// hold some object.
        routine backToNcode
        leaveEngine
        mov ebx, [ebp + kFrameReceiver]
        ret

        routine maxGlueInstr
        .fill 8, 1, 0x90

// ---- The engine stack ----

        routine markStack
        mov eax, [esp + 4]
        pop ecx
        mov [eax], ecx
        mov [_CStack], esp
        mov [_CFrame], ebp
        xor eax, eax
        push ecx
        ret

        routine unMarkStack
        call _dropHandlersBelowMark
        mov eax, [esp + 4]
        mov edx, [esp + 8]
        mov ecx, [esp + 12]
        mov esp, [_CStack]
        mov ebp, [_CFrame]
        pushArguments eax, ecx
        call edx
        pop ecx
        ret

// The chain of handlers ends in -1, which lies above every mark.
        routine dropHandlersBelowMark
        mov eax, fs:[0]
        jmp 2f
1:      mov eax, [eax]
2:      cmp eax, [_CStack]
        jb 1b
        mov fs:[0], eax
        ret

        routine callWithArguments
        push ebp
        mov ebp, esp
        mov eax, [ebp + 12]
        mov ecx, [ebp + 16]
        jecxz 2f
1:      push dword ptr [eax + ecx * 4 - 4]
        loop 1b
2:      call dword ptr [ebp + 8]
        leave
        ret

        .section .rdata, "dr"
        .balign 4
        table PrimGlueTable, rtPrimGlue0, rtPrimGlue1, rtPrimGlue2, rtPrimGlue3, rtPrimGlueMany
        table UserPrimGlueTable, rtUPrimGlue0, rtUPrimGlue1, rtUPrimGlue2, rtUPrimGlue3, rtUPrimGlueMany

        table SendTable, unlinkedSend0, unlinkedSend1, unlinkedSend2, unlinkedSend3, unlinkedSendMany
        .irp family, NoCheck, NonImmediate, Super
        .irp arity, 0, 1, 2, 3, Many
        .long _unlinkedSend\family\arity
        .endr
        .endr
