/* fuses_rstdisbl_lock.elf: avr-gcc -mmcu=atmega328p -Os -o fuses_rstdisbl_lock.elf fuses_rstdisbl_lock.c
   A high fuse with RSTDISBL programmed (the chip leaves the cable at its next
   reset) and lock mode 1 in the .lock section. */
#include <avr/io.h>
#include <avr/fuse.h>
#include <avr/lock.h>

FUSES = {
    .low = 0x62,
    .high = 0x59,
    .extended = 0xFF,
};

LOCKBITS = 0xFE;

int main(void)
{
    for (;;)
    {
    }
}
