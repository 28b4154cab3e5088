; Loads OVL.EXE as an overlay (EXEC 4B03) into a block of its own with the
; block's segment as the relocation factor, checks the relocated word and
; calls the overlay's routine.  Return code 0, or 1-4 for the step that
; failed.
        org 100h
        mov bx, 1000h                 ; keep 64 KiB, give the rest back
        mov ah, 4Ah
        int 21h
        mov al, 1
        jc done
        mov bx, 10h
        mov ah, 48h
        int 21h
        mov al, 2
        jc done
        mov [block], ax
        mov [block+2], ax
        push ds
        pop es
        mov bx, block
        mov dx, name
        mov ax, 4B03h
        int 21h
        mov al, 3
        jc done
        mov es, [block]
        mov ax, es
        add ax, 5
        cmp [es:0], ax
        mov al, 4
        jne done
        mov [target+2], es
        call far [target]
        cmp ax, 7777h
        mov al, 5
        jne done
        xor al, al
done:   mov ah, 4Ch
        int 21h
name    db 'OVL.EXE', 0
block   dw 0, 0                       ; load segment, relocation factor
target  dw 2, 0
