// The DLL beside the program, loaded at run time as a Windows host would.

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "korvath2d/tests/kv_api.hpp"

namespace korvath2d::host {

namespace {

KvApi load() {
    HMODULE dll = LoadLibraryW(L"korvath2d.dll");
    if (dll == nullptr) {
        std::fprintf(stderr, "cannot load korvath2d.dll (error %lu)\n", GetLastError());
        std::exit(2);
    }
    KvApi api;
    const char* missing = nullptr;
    // Through a plain function pointer type, which converts to any other without a warning.
    auto lookup = [dll](const char* name) { return reinterpret_cast<void (*)()>(GetProcAddress(dll, name)); };
    if (!bind_kv_api(api, lookup, missing)) {
        std::fprintf(stderr, "korvath2d.dll has no %s\n", missing);
        std::exit(2);
    }
    return api;
}

}  // namespace

const KvApi& kv() {
    static const KvApi api = load();
    return api;
}

}  // namespace korvath2d::host
