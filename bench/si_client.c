/* The floor for a later launch: connect to the single-instance socket and write
 * the same message, nothing else. */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    struct sockaddr_un address = { .sun_family = AF_UNIX };
    strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0)
        return 1;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    char message[8192];
    size_t n = strlen(cwd);
    memcpy(message, cwd, n);
    message[n++] = 0;
    message[n++] = 0;
    for (int i = 0; i < argc; ++i) {
        size_t len = strlen(argv[i]);
        if (i)
            message[n++] = 0;
        memcpy(message + n, argv[i], len);
        n += len;
    }
    return write(fd, message, n) == (ssize_t)n ? 0 : 1;
}
