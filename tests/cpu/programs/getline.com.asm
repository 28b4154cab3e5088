; Reads a line through INT 21 AH=0Ah and answers "got: " and the line,
; then " (hooked)" when an INT 21 hook answers AH=F0h with AX=1234h
; (HOOK.COM) and " (keys)" when that hook's INT 09 hook has counted
; keyboard interrupts; an empty line ends the program, any other asks
; again.
        org 100h
again:  mov dx, prompt
        mov ah, 09h
        int 21h
        mov dx, buf
        mov ah, 0Ah
        int 21h
        mov bl, [buf+1]
        or bl, bl
        jz done
        xor bh, bh
        mov byte [buf+2+bx], '$'
        mov dx, got
        mov ah, 09h
        int 21h
        mov dx, buf+2
        mov ah, 09h
        int 21h
        xor bx, bx
        mov ah, 0F0h
        int 21h
        cmp ax, 1234h
        jne again
        push bx
        mov dx, hooked
        mov ah, 09h
        int 21h
        pop bx
        or bx, bx
        jz again
        mov dx, keys
        mov ah, 09h
        int 21h
        jmp again
done:   mov ax, 4C00h
        int 21h
prompt  db 13, 10, 'line? $'
got     db 13, 10, 'got: $'
hooked  db ' (hooked)$'
keys    db ' (keys)$'
buf     db 60, 0
        times 62 db 0
