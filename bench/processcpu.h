#pragma once
// CPU time of this process, of its decoding helpers and of the cores it may
// use, for the benchmark's ratios. Linux only: read from /proc.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace ProcessCpu {

// The cores this process may run on: taskset pins a run to fewer than the
// machine has, and every limit is the decode time divided by these.
inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

// CPU time of the calling thread alone: a serial decode measured this way
// does not count the time the machine's other work takes from it.
inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline QList<int> childrenOf(const QString& pid)
{
    QList<int> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : file.readAll().simplified().split(' '))
            if (!child.isEmpty())
                children << child.toInt();
    }
    return children;
}

// utime + stime of a process, and cutime + cstime of the children it has
// reaped, in clock ticks. The name in parentheses may hold spaces, so the
// fields are counted from its closing parenthesis.
inline long long ticksOf(int pid, bool selfOnly = false)
{
    QFile file(selfOnly ? QStringLiteral("/proc/self/task/%1/stat").arg(pid) : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Field 3 of stat(5) (the state) is fields[0]; utime is field 14.
    long long ticks = 0;
    for (int field = 14; field <= (selfOnly ? 15 : 17); ++field)
        ticks += fields.value(field - 3).toLongLong();
    return ticks;
}

// CPU ticks of each thread of this process, by the thread's name (threads
// of one name summed): which of the window's threads bounds an Open.
inline QMap<QByteArray, long long> threadTicksByName()
{
    QMap<QByteArray, long long> byName;
    const QString self = QString::number(getpid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = task == self ? QByteArray("window thread") : comm.readAll().trimmed();
        byName[name] += ticksOf(task.toInt(), /*selfOnly=*/true);
    }
    return byName;
}

inline long long descendantTicks(const QString& pid)
{
    long long ticks = 0;
    for (int child : childrenOf(pid))
        ticks += ticksOf(child) + descendantTicks(QString::number(child));
    return ticks;
}

// The CPU time every process started from this one has used so far: those
// still running (the decoding helpers, which live on after an Open, and
// whatever they started) and those already reaped.
inline double descendantsSeconds()
{
    rusage reaped{};
    getrusage(RUSAGE_CHILDREN, &reaped);
    const double reapedSeconds = double(reaped.ru_utime.tv_sec + reaped.ru_stime.tv_sec)
                                 + double(reaped.ru_utime.tv_usec + reaped.ru_stime.tv_usec) / 1e6;
    return reapedSeconds + double(descendantTicks(QString::number(getpid()))) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace ProcessCpu
