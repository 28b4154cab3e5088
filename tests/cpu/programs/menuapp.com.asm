; A full-screen program in the manner of the time: it writes its screens
; straight into video memory and reads keys from the BIOS.  The main menu
; offers 1 (customers), 2 (orders) and Q (quit); Esc in a list goes back to
; the menu.
        org 100h
        mov ax, 0B800h
        mov es, ax
        cld
menu:   mov si, s_menu
        call show
.key:   xor ah, ah
        int 16h
        cmp al, '1'
        je customers
        cmp al, '2'
        je orders
        or al, 20h
        cmp al, 'q'
        je quit
        jmp .key
customers:
        mov si, s_cust
        jmp list
orders: mov si, s_orders
list:   call show
.key:   xor ah, ah
        int 16h
        cmp al, 27
        jne .key
        jmp menu
quit:   call clear
        mov ax, 4C00h
        int 21h

; SI: a screen as (word offset in video memory, text, 0)... and 0FFFFh.
show:   call clear
.next:  lodsw
        cmp ax, 0FFFFh
        je .done
        mov di, ax
        mov ah, 07h
.ch:    lodsb
        or al, al
        jz .next
        stosw
        jmp .ch
.done:  ret

clear:  xor di, di
        mov cx, 80 * 25
        mov ax, 0720h
        rep stosw
        ret

%define at(row, col) dw ((row) * 80 + (col)) * 2
s_menu: at(1, 30)
        db 'MAIN MENU', 0
        at(4, 30)
        db '1  Customers', 0
        at(5, 30)
        db '2  Orders', 0
        at(6, 30)
        db 'Q  Quit', 0
        dw 0FFFFh
s_cust: at(1, 30)
        db 'CUSTOMERS', 0
        at(3, 2)
        db 'Acme Tools      Springfield   1200', 0
        at(4, 2)
        db 'Bolt and Nut    Shelbyville    340', 0
        at(5, 2)
        db 'Cog Works       Capital City    75', 0
        at(23, 2)
        db 'Esc: back', 0
        dw 0FFFFh
s_orders:
        at(1, 30)
        db 'ORDERS', 0
        at(3, 2)
        db 'no orders', 0
        at(23, 2)
        db 'Esc: back', 0
        dw 0FFFFh
