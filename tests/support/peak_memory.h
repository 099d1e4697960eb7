#pragma once
// How much memory a piece of work takes at its peak, read from the process's status (Linux).

#include <malloc.h>

#include <fstream>
#include <string>

#include <QtGlobal>

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
inline qint64 statusKilobytes(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    }
    return -1;
}

// Peak growth of the resident memory while the work runs, in MB: freed memory is handed back first and the
// high-water mark reset, so the peak is this work's own.
template <class Work> double peakGrowthMegabytes(Work &&work) {
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const qint64 before = statusKilobytes("VmRSS");
    work();
    const qint64 peak = statusKilobytes("VmHWM");
    return double(peak - before) / 1024.0;
}
