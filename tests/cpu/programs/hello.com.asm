; Prints a line through INT 21 AH=09 and ends with return code 7.
        org 100h
        mov dx, msg
        mov ah, 09h
        int 21h
        mov ax, 4C07h
        int 21h
msg     db 'hello from x86', 13, 10, '$'
