; Reads keys until Esc.  After each key it shows the key and the BIOS tick
; count (INT 1A) in hex, as "k 0012ABCD", on a line of its own.
        org 100h
next:   xor ah, ah
        int 16h
        cmp al, 27
        je done
        mov dl, al
        call putc
        mov dl, ' '
        call putc
        xor ah, ah
        int 1Ah
        push dx
        mov ax, cx
        call hex4
        pop ax
        call hex4
        mov dl, 13
        call putc
        mov dl, 10
        call putc
        jmp next
done:   mov ax, 4C00h
        int 21h
; AX as four hex digits.
hex4:   mov bx, 4
.digit: mov cl, 4
        rol ax, cl
        push ax
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 7
.out:   mov dl, al
        call putc
        pop ax
        dec bx
        jnz .digit
        ret
putc:   push ax
        mov ah, 02h
        int 21h
        pop ax
        ret
