; An .EXE written out by hand: a header with two relocations, code in two
; segments, data and a stack of its own.  It checks what the loader did
; (the relocated segment words, SS:SP, DS = ES = PSP) and that a far call
; and an x86 interrupt handler come back, then ends with return code 42,
; or 1-5 for the check that failed.
        bits 16
        org 0
hdr:    db 'MZ'
        dw (file_end - hdr) % 512
        dw (file_end - hdr + 511) / 512
        dw 2                          ; relocations
        dw (body - hdr) / 16          ; header paragraphs
        dw 0040h, 0FFFFh              ; minimum and maximum extra memory
        dw (stk - body) / 16          ; SS, relative to the load segment
        dw stk_top - stk              ; SP
        dw 0                          ; checksum
        dw main - body                ; IP
        dw 0                          ; CS, relative
        dw relocs - hdr
        dw 0
relocs: dw fix_data - body + 1, 0     ; the immediate of `mov ax, imm16`
        dw fix_far - body + 3, 0      ; the segment word of the far call
        align 16, db 0

body:
main:   mov bx, es                    ; ES = PSP on entry
fix_data:
        mov ax, (data - body) / 16
        mov ds, ax
        mov [psp], bx
        ; DS (the PSP) and the load segment: the image starts 10h above it.
        sub ax, bx
        cmp ax, 10h + (data - body) / 16
        mov al, 1
        jne fail
        ; SS = the stack segment, relocated like the data.
        mov ax, ss
        mov bx, ds
        sub ax, bx
        cmp ax, (stk - data) / 16
        mov al, 2
        jne fail
        cmp sp, stk_top - stk
        mov al, 3
        jne fail
        mov dx, hello - data
        mov ah, 09h
        int 21h
fix_far:
        db 9Ah                        ; call far seg2:far_proc
        dw far_proc - seg2
        dw (seg2 - body) / 16
        cmp ax, 5A5Ah
        mov al, 4
        jne fail
        ; An interrupt handler of our own in the second segment: its IRET
        ; gives back the caller's carry.
        push ds
        mov ax, (seg2 - body) / 16
        mov bx, cs
        add ax, bx
        mov ds, ax
        mov dx, handler - seg2
        mov ax, 2560h
        int 21h
        pop ds
        stc
        int 60h
        jnc bad5
        cmp bx, 6060h
        jne bad5
        mov ax, 4C2Ah
        int 21h
bad5:   mov al, 5
fail:   mov ah, 4Ch
        int 21h
        align 16, db 0

seg2:
far_proc:
        mov ax, 5A5Ah
        retf
handler:
        clc
        mov bx, 6060h
        iret
        align 16, db 0

data:
psp     dw 0
hello   db 'exe loaded', 13, 10, '$'
        align 16, db 0
stk:    times 256 db 0
stk_top:
file_end:
