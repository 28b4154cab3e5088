; Hooks INT 08 with a handler of its own that counts the timer's ticks and
; goes on to the BIOS through the saved vector; waits for 3 ticks in a busy
; loop with interrupts on, then for 3 more with HLT, puts the vector back
; and ends with the count as its return code.
        org 100h
        mov ax, 3508h
        int 21h
        mov [old08], bx
        mov [old08+2], es
        mov dx, tick
        mov ax, 2508h
        int 21h
        sti
busy:   cmp word [ticks], 3
        jb busy
halt:   hlt
        cmp word [ticks], 6
        jb halt
        cli
        push ds
        lds dx, [old08]
        mov ax, 2508h
        int 21h
        pop ds
        sti
        mov al, [ticks]
        mov ah, 4Ch
        int 21h
tick:   inc word [cs:ticks]
        jmp far [cs:old08]
ticks   dw 0
old08   dd 0
