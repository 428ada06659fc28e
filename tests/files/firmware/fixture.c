/* Firmware with something in each memory avr-gcc's ELF files hold: code and
 * initialised data for the flash (.text, .data's initial values), EEPROM data
 * (.eeprom), the fuses (.fuse) and the lock bits (.lock). Built at test time
 * for each part the tests name; avr-objcopy's views of it are the oracle.
 *
 *   -DBIG_EEPROM  more EEPROM data than 512 bytes (too much for an ATtiny85)
 *   -DBIG_FLASH   more flash than 8 KB (too much for an ATtiny85)
 *   -DFAR_SECTIONS  .far64, .far128 and .fartop for the flash, placed by the
 *                 linker's --section-start across 64 KB, across 128 KB and
 *                 up to the last byte of an ATmega2560
 *   -DEXTRA_SECTIONS  a .bootloader section for the flash and an .eeboot
 *                 section for the EEPROM, placed by the linker's
 *                 --section-start (avr-objcopy then moves them onto others)
 */
#include <avr/eeprom.h>
#include <avr/fuse.h>
#include <avr/io.h>
#include <avr/lock.h>
#include <avr/pgmspace.h>

uint8_t EEMEM ee_serial[8] = {0x4B, 0x56, 0x00, 0x01, 0xFF, 0x00, 0x5A, 0xA5};
uint16_t EEMEM ee_calibration = 0x1234;
char EEMEM ee_name[] = "korvex";
#ifdef BIG_EEPROM
uint8_t EEMEM ee_log[600] = {1, 2, 3};
#endif

/* Values that differ from each part's factory fuses, so that a write shows. */
FUSES = {
    .low = 0xE2,
    .high = 0xD7,
    .extended = 0xFE,
};
LOCKBITS = LB_MODE_2;

const uint8_t table[] PROGMEM = {0x00, 0x11, 0x22, 0x33, 0xFF, 0xFF, 0x44, 0x55};
#ifdef BIG_FLASH
const uint8_t big_table[9000] PROGMEM = {1};
#endif
#ifdef EXTRA_SECTIONS
__attribute__((used, section(".bootloader"))) const uint8_t boot[4] = {0xB0, 0x07, 0x10, 0xAD};
__attribute__((used, section(".eeboot"))) const uint8_t eeboot[4] = {0xEE, 0xB0, 0x07, 0x01};
#endif
#ifdef FAR_SECTIONS
__attribute__((used, section(".far64"))) const uint8_t far64[100] = {0x64, 0x01, 0x02, [99] = 0x63};
__attribute__((used, section(".far128"))) const uint8_t far128[300] = {0x12, 0x81, 0x28, [150] = 0xFF, [299] = 0x2B};
__attribute__((used, section(".fartop"))) const uint8_t fartop[40] = {0x70, 0x07, [39] = 0x3F};
#endif
volatile uint8_t state[4] = {9, 8, 7, 6};

int main(void)
{
    for (;;)
    {
        uint8_t i = PINB & 7;
        PORTB = pgm_read_byte(&table[i]) ^ state[i & 3];
#ifdef BIG_FLASH
        PORTB = pgm_read_byte(&big_table[PINB]);
#endif
#ifdef BIG_EEPROM
        PORTB = eeprom_read_byte(&ee_log[PINB & 3]);
#endif
        state[i & 3] = eeprom_read_byte(&ee_serial[i]);
    }
}
