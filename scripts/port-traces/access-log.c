// Preloaded before the ppdev emulation: records every ppdev ioctl as two bytes
// (a letter for the request, the register byte after the call) to $ACCESS_LOG.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static unsigned char s_buf[1 << 16];
static size_t s_len;
static int s_fd = -2;

static void flush_log(void)
{
    if (s_fd >= 0 && s_len)
        syscall(SYS_write, s_fd, s_buf, s_len);
    s_len = 0;
}

static void record(unsigned char code, unsigned char value)
{
    if (s_fd == -2)
    {
        const char* path = getenv("ACCESS_LOG");
        s_fd = path ? (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
        atexit(flush_log);
    }
    if (s_fd < 0)
        return;
    if (s_len + 2 > sizeof s_buf)
        flush_log();
    s_buf[s_len++] = code;
    s_buf[s_len++] = value;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*next)(int, unsigned long, void*);
    if (!next)
        next = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    int rc = next(fd, request, arg);
    unsigned char code = 0;
    if (request == PPRDATA) code = 'd';
    else if (request == PPWDATA) code = 'D';
    else if (request == PPRSTATUS) code = 's';
    else if (request == PPRCONTROL) code = 'c';
    else if (request == PPWCONTROL) code = 'C';
    else if (request == PPCLAIM) code = 'L';
    else if (request == PPRELEASE) code = 'R';
    else code = '?';
    record(code, (code == 'L' || code == 'R' || code == '?' || !arg) ? 0 : *(unsigned char*)arg);
    return rc;
}
