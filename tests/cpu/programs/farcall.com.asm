; Calls the case-map routine whose address INT 21 AH=38h hands out: a far
; routine of DOS's, which must come back as RETF does (SP as before the
; call).  Ends with return code 0, or 1 when 38h failed, 2 when SP moved.
        org 100h
        mov dx, info
        mov ax, 3800h
        int 21h
        mov al, 1
        jc done
        mov bx, sp
        mov al, 82h
        call far [info+12h]
        cmp bx, sp
        mov al, 2
        jne done
        xor al, al
done:   mov ah, 4Ch
        int 21h
info    times 34 db 0
