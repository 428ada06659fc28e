#pragma once

// What the libgpiod emulation (libkorvex_gpio_emul.so, loaded with LD_PRELOAD)
// lets a test see; a test finds the hook with dlsym(RTLD_DEFAULT). Its knobs
// are in GpioEmulation.cpp.

extern "C" {
struct KorvexGpioEmulState
{
    int bOpen;              // gpiochip0 is open
    unsigned nRequested;    // its lines requested, either way
    unsigned long nCalls;   // bulk set and get calls since the start
};
typedef void (*KorvexGpioEmulStateFn)(struct KorvexGpioEmulState* pState);
}

#define KORVEX_GPIO_EMUL_STATE "korvex_gpio_emul_state"
