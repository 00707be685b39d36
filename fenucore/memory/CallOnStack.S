// void ogmCallOnStack(void* argument, void (*function)(void*), void* stackTop)
//
// Calls function(argument) with the stack pointer at stackTop (16-byte
// aligned) and returns on the caller's stack. The caller's stack pointer is
// kept in %rbp, and the call-frame information says so: debuggers, profilers
// and the unwinder walk from frames on the new stack into the caller's.
        .text
        .p2align 4
        .globl  ogmCallOnStack
        .hidden ogmCallOnStack
        .type   ogmCallOnStack, @function
ogmCallOnStack:
        .cfi_startproc
        pushq   %rbp
        .cfi_def_cfa_offset 16
        .cfi_offset %rbp, -16
        movq    %rsp, %rbp
        .cfi_def_cfa_register %rbp
        movq    %rdx, %rsp
        callq   *%rsi
        movq    %rbp, %rsp
        .cfi_def_cfa_register %rsp
        popq    %rbp
        .cfi_def_cfa_offset 8
        ret
        .cfi_endproc
        .size   ogmCallOnStack, .-ogmCallOnStack

        .section .note.GNU-stack,"",@progbits
