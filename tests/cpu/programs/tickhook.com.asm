; Stays resident with a handler on INT 08 (tail " 8") or INT 1C (any other
; tail) that counts the calls in the word just before its first
; instruction and goes on to what the vector held before.
        org 100h
        jmp install
old     dd 0
count   dw 0
handler:
        inc word [cs:count]
        jmp far [cs:old]
install:
        mov al, 1Ch
        cmp byte [82h], '8'
        jne .get
        mov al, 08h
.get:   mov [vector], al
        mov ah, 35h
        int 21h
        mov [old], bx
        mov [old+2], es
        mov dx, handler
        mov al, [vector]
        mov ah, 25h
        int 21h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov dx, install               ; keeps the PSP and the handler
        int 27h
vector  db 0
msg     db 'tick hook installed', 13, 10, '$'
