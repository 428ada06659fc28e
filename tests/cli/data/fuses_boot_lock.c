/* fuses_boot_lock.elf: avr-gcc -mmcu=atmega328p -Os -o fuses_boot_lock.elf fuses_boot_lock.c
   An Arduino Uno's fuses and avr-libc's boot lock mode 3 (BLB1_MODE_3) in the
   .lock section: a lock byte that is no lock mode 1 or 2. */
#include <avr/io.h>
#include <avr/fuse.h>
#include <avr/lock.h>

FUSES = {
    .low = 0x62,
    .high = 0xDE,
    .extended = 0xFD,
};

LOCKBITS = BLB1_MODE_3;

int main(void)
{
    for (;;)
    {
    }
}
