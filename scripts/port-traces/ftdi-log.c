// Preloaded before the libftdi1 emulation: appends every byte written to the
// FTDI adapter (synchronous bit-bang: one step of the pins each) to
// $ACCESS_LOG, whichever call wrote it, so that two builds' pin steps can be
// compared however they group them into transfers.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

struct ftdi_context;
struct ftdi_transfer_control;

// A submitted write that the library plays through its own ftdi_write_data
// is logged once.
static __thread int s_in_submit;

static void log_bytes(const unsigned char* data, int size)
{
    const char* path = getenv("ACCESS_LOG");
    if (!path || size <= 0)
        return;
    FILE* file = fopen(path, "ab");
    if (!file)
        return;
    fwrite(data, 1, (size_t)size, file);
    fclose(file);
}

int ftdi_write_data(struct ftdi_context* ftdi, const unsigned char* data, int size)
{
    int (*next)(struct ftdi_context*, const unsigned char*, int) =
        (int (*)(struct ftdi_context*, const unsigned char*, int))dlsym(RTLD_NEXT, "ftdi_write_data");
    if (!s_in_submit)
        log_bytes(data, size);
    return next(ftdi, data, size);
}

struct ftdi_transfer_control* ftdi_write_data_submit(struct ftdi_context* ftdi, unsigned char* data, int size)
{
    struct ftdi_transfer_control* (*next)(struct ftdi_context*, unsigned char*, int) =
        (struct ftdi_transfer_control * (*)(struct ftdi_context*, unsigned char*, int))
            dlsym(RTLD_NEXT, "ftdi_write_data_submit");
    log_bytes(data, size);
    s_in_submit = 1;
    struct ftdi_transfer_control* control = next(ftdi, data, size);
    s_in_submit = 0;
    return control;
}
