#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace vistel2d {

// Logging facade: records carry a level and a target (the module path). The library installs no
// sink and leaves the level filter off, so nothing is printed unless a host opts in.
enum class LogLevel : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using LogSink = void (*)(LogLevel level, std::string_view target, std::string_view message);

namespace log_detail {
inline std::atomic<LogSink> sink{nullptr};
// 0 is off: no level passes.
inline std::atomic<std::uint8_t> max_level{0};
}  // namespace log_detail

inline void set_log_sink(LogSink sink) { log_detail::sink.store(sink, std::memory_order_release); }
// Records at `level` or more important pass.
inline void set_max_log_level(LogLevel level) {
    log_detail::max_level.store(static_cast<std::uint8_t>(level), std::memory_order_release);
}
inline void set_log_off() { log_detail::max_level.store(0, std::memory_order_release); }

inline bool log_enabled(LogLevel level) {
    return static_cast<std::uint8_t>(level) <= log_detail::max_level.load(std::memory_order_acquire) &&
           log_detail::sink.load(std::memory_order_acquire) != nullptr;
}

inline void log(LogLevel level, std::string_view target, std::string_view message) {
    if (!log_enabled(level)) return;
    log_detail::sink.load(std::memory_order_acquire)(level, target, message);
}

}  // namespace vistel2d
