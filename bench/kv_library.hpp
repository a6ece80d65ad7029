#pragma once

// The twelve C functions of one library loaded by path, so that two libraries exporting the
// same names can be driven side by side in one process.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "korvath2d/tests/kv_api.hpp"

namespace korvath2d::bench {

struct KvLibrary : host::KvApi {
    std::string path;
    void* handle = nullptr;
};

// Loads `path` privately (its names do not serve later loads) and binds all twelve functions;
// on failure `error` says why and the library is unloaded again.
inline std::optional<KvLibrary> load_library(const std::string& path, std::string& error) {
    KvLibrary lib;
    lib.path = path;
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
        return std::nullopt;
    }
    const char* missing = nullptr;
    if (!host::bind_kv_api(lib, [&](const char* name) { return dlsym(lib.handle, name); }, missing)) {
        error = std::string("no symbol ") + missing;
        dlclose(lib.handle);
        return std::nullopt;
    }
    return lib;
}

// As `load_library`; on failure `program` says why on standard error and exits with status 1.
inline KvLibrary load_or_exit(const std::string& path, const char* program) {
    std::string error;
    std::optional<KvLibrary> lib = load_library(path, error);
    if (!lib) {
        std::fprintf(stderr, "%s: cannot load %s (%s)\n", program, path.c_str(), error.c_str());
        std::exit(1);
    }
    return *lib;
}

// The library built beside the running program: build/korvath2d/ next to build/bench/.
inline std::string default_library() {
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "build/korvath2d/libkorvath2d.so";
    return (exe.parent_path().parent_path() / "korvath2d" / "libkorvath2d.so").string();
}

}  // namespace korvath2d::bench
