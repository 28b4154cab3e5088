; An overlay for EXEC 4B03: an .EXE whose first word is a segment the
; loader relocates, followed by a far routine.
        bits 16
        org 0
hdr:    db 'MZ'
        dw (file_end - hdr) % 512
        dw (file_end - hdr + 511) / 512
        dw 1                          ; relocations
        dw (body - hdr) / 16          ; header paragraphs
        dw 0, 0FFFFh
        dw 0, 100h                    ; SS:SP (an overlay has no use for them)
        dw 0
        dw entry - body, 0            ; CS:IP
        dw relocs - hdr
        dw 0
relocs: dw 0, 0                       ; the segment word at the start
        align 16, db 0
body:
        dw 0005h                      ; relocated: the factor + 5
entry:  mov ax, 7777h
        retf
file_end:
