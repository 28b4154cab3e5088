; Stays resident with hooks on INT 21 and INT 09.  INT 21 AH=F0h answers
; AX=1234h and BX = the keyboard interrupts the INT 09 hook has seen; every
; other call goes on to what the vector held before.  The INT 09 hook
; counts and goes on to the BIOS.
        org 100h
        jmp install
old21   dd 0
old09   dd 0
keys    dw 0
hook21: cmp ah, 0F0h
        jne .chain
        mov ax, 1234h
        mov bx, [cs:keys]
        iret
.chain: jmp far [cs:old21]
hook09: inc word [cs:keys]
        jmp far [cs:old09]
install:
        mov ax, 3521h
        int 21h
        mov [old21], bx
        mov [old21+2], es
        mov ax, 3509h
        int 21h
        mov [old09], bx
        mov [old09+2], es
        mov dx, hook21
        mov ax, 2521h
        int 21h
        mov dx, hook09
        mov ax, 2509h
        int 21h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov dx, install               ; keeps the PSP and the hooks
        int 27h
msg     db 'hooks installed', 13, 10, '$'
