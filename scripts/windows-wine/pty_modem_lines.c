/* Preloaded into Wine by scripts/windows-wine.sh: a pseudo-terminal answers
 * the modem-status query (TIOCMGET) as a serial port with its lines up.
 *
 * A pseudo-terminal has no modem lines and refuses that query. Wine asks it
 * while it waits for received bytes (WaitCommEvent), and cancels the wait
 * when it is refused; Qt's Windows serial back end then gets no more
 * notifications of input. Every UART driver answers the query, so with this
 * the virtual transmitter's pseudo-terminal behaves under Wine as a real port
 * does. Other devices and requests pass through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

/* Unix98 pseudo-terminal slaves have majors 136 to 143. */
static int is_pty_slave(int fd)
{
    struct stat node;
    return fstat(fd, &node) == 0 && S_ISCHR(node.st_mode)
        && major(node.st_rdev) >= 136 && major(node.st_rdev) <= 143;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*system_ioctl)(int, unsigned long, ...);
    if (!system_ioctl)
        system_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");

    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    const int result = system_ioctl(fd, request, argument);
    if (result == -1 && errno == ENOTTY && request == TIOCMGET && is_pty_slave(fd)) {
        *(int*)argument = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
        return 0;
    }
    return result;
}
