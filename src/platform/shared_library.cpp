// dlopen with the whole table looked up at once: a library that lacks a
// call is as good as missing, so no caller meets half a table.
#include "platform/shared_library.h"

#include <cstring>
#include <dlfcn.h>

namespace {

void ClearCalls(const SharedCall* calls, int count) {
    for (int i = 0; i < count; ++i) {
        void* none = nullptr;
        std::memcpy(calls[i].pointer, &none, sizeof none);
    }
}

} // namespace

void* OpenSharedLibrary(const char* file_name, const SharedCall* calls, int count) {
    ClearCalls(calls, count);
    // RTLD_LOCAL keeps the library's symbols out of the game's own lookups;
    // RTLD_NOW finds a broken library here rather than at its first call.
    void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        void* address = dlsym(library, calls[i].name);
        if (address == nullptr) {
            ClearCalls(calls, count);
            dlclose(library);
            return nullptr;
        }
        // A function's address arrives as a data pointer; POSIX makes the
        // two the same size.
        std::memcpy(calls[i].pointer, &address, sizeof address);
    }
    return library;
}
