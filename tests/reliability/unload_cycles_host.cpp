// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

// A Qt application that loads and unloads the plugin (and with it libquorvel)
// many times. Per cycle it prints whether libquorvel and libtim are still
// mapped after dlclose, and its resident set size:
//   cycle <n> quorvel <0|1> tim <0|1> rss-kib <kib, or -1 when not representative>
#include <QCoreApplication>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if __has_include(<valgrind/valgrind.h>)
#    include <valgrind/valgrind.h>
#endif
#if defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#        define QUORVEL_SANITIZED 1
#    endif
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#    define QUORVEL_SANITIZED 1
#endif

namespace {

std::string realPath(const char *path)
{
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string();
}

bool isMapped(const std::string &path)
{
    struct Search {
        const std::string *path;
        bool found;
    } search {&path, false};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            if (info->dlpi_name && *info->dlpi_name && realPath(info->dlpi_name) == *s->path)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

// -1 where the allocator is a tool's own, which keeps freed memory back.
long residentKib()
{
#if defined(QUORVEL_SANITIZED)
    return -1;
#endif
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND)
        return -1;
#endif
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s PLUGIN LIBQUORVEL LIBTIM CYCLES keep-tim|release-tim\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const char *plugin = argv[1];
    const std::string quorvelPath = realPath(argv[2]);
    const std::string timPath = realPath(argv[3]);
    const int cycles = std::atoi(argv[4]);
    const bool keepTim = std::strcmp(argv[5], "keep-tim") == 0;

    // An application that uses the SDK itself keeps libtim loaded throughout.
    void *tim = keepTim ? dlopen(argv[3], RTLD_NOW | RTLD_GLOBAL) : nullptr;
    if (keepTim && !tim) {
        std::fprintf(stderr, "dlopen libtim: %s\n", dlerror());
        return 1;
    }

    for (int cycle = 1; cycle <= cycles; ++cycle) {
        void *handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            return 1;
        }
        auto run = reinterpret_cast<int (*)()>(dlsym(handle, "quorvelPluginRun"));
        if (!run || run() != 0) {
            std::fprintf(stderr, "cycle %d: the plugin did not run\n", cycle);
            return 1;
        }
        if (dlclose(handle) != 0) {
            std::fprintf(stderr, "dlclose: %s\n", dlerror());
            return 1;
        }
        std::printf("cycle %d quorvel %d tim %d rss-kib %ld\n", cycle, isMapped(quorvelPath) ? 1 : 0,
            isMapped(timPath) ? 1 : 0, residentKib());
    }
    std::fflush(stdout);
    if (tim)
        dlclose(tim);
    return 0;
}
