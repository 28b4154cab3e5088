; A fault chosen by the first letter of the command tail:
;   D  divide by zero          I  invalid opcode
;   A  AAM 0                   V  IDIV overflow (16 bit, register)
;   W  IDIV overflow (32 bit, memory)
;   J  a jump to where no memory is fitted
;   P  an instruction 16 bytes long (15 prefixes)
;   Q  one 15 bytes long, the longest there is: no fault
;   H  divide by zero with a handler of its own, which skips the DIV and
;      has the program end with return code 11h
; Without a fault the program ends with return code 0.
        org 100h
        mov al, [82h]
        cmp al, 'D'
        je div0
        cmp al, 'I'
        je badop
        cmp al, 'A'
        je aam0
        cmp al, 'V'
        je idiv16
        cmp al, 'W'
        je idiv32
        cmp al, 'H'
        je handled
        cmp al, 'P'
        je too_long
        cmp al, 'J'
        je nowhere
        cmp al, 'Q'
        je longest
        mov ax, 4C00h
        int 21h
div0:   xor cx, cx
        div cx
        jmp after
badop:  ud2
        jmp after
aam0:   db 0D4h, 00h
        jmp after
idiv16: mov dx, 8000h
        xor ax, ax
        mov bx, -1
        idiv bx
        jmp after
idiv32: mov edx, 80000000h
        xor eax, eax
        idiv dword [minus1]
        jmp after
nowhere:
        jmp 0D000h:0000h
too_long:
        times 15 db 2Eh
        nop
        jmp after
longest:
        times 14 db 2Eh
        nop
        mov ax, 4C00h
        int 21h
handled:
        mov ax, 3500h
        int 21h
        mov [old0], bx
        mov [old0+2], es
        mov dx, own0
        mov ax, 2500h
        int 21h
        xor cx, cx
        div cx
        lds dx, [old0]
        mov ax, 2500h
        int 21h
        mov ax, 4C11h
        int 21h
after:  mov ax, 4C01h                 ; not reached: the fault ends the program
        int 21h
own0:   push bp                       ; the return address is the DIV: skip it
        mov bp, sp
        add word [bp+2], 2
        pop bp
        iret
minus1  dd -1
old0    dd 0
