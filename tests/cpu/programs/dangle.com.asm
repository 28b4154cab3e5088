; Ends leaving a hook on INT 08 behind: the handler reads a key through
; DOS, so it waits inside DOS in the timer interrupt of whatever runs next.
; A program that misbehaves so must not bring the host down, however the
; session ends.
        org 100h
        mov ax, 3508h
        int 21h
        mov [old08], bx
        mov [old08+2], es
        mov dx, tick
        mov ax, 2508h
        int 21h
        mov ax, 4C00h
        int 21h
tick:   cmp byte [cs:busy], 0         ; one wait at a time: later ticks pass
        jne .chain
        mov byte [cs:busy], 1
        pushf
        call far [cs:old08]
        sti
        push ax
        mov ah, 01h
        int 21h
        pop ax
        mov byte [cs:busy], 0
        iret
.chain: jmp far [cs:old08]
old08   dd 0
busy    db 0
