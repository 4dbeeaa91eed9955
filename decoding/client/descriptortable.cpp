#include "descriptortable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

void DescriptorTable::reserve()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2)
        return;
    const int highest = int(std::min<rlim_t>(limit.rlim_cur, MaxReserved)) - 1;
    if (capacity() > highest)
        return;
    // A descriptor at the top takes the table up to it; closed at once, the
    // table keeps its size for the life of the process.
    const int any = open("/", O_PATH | O_CLOEXEC);
    if (any < 0)
        return;
    const int top = fcntl(any, F_DUPFD_CLOEXEC, highest);
    if (top >= 0)
        close(top);
    close(any);
}

int DescriptorTable::capacity()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 0;
    int found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "FDSize:", 7) == 0) {
            found = std::atoi(line + 7);
            break;
        }
    }
    std::fclose(status);
    return found;
}
