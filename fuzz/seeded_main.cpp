// The seeded random driver: feeds a fuzz target random inputs made from a range of seeds, or the
// inputs in files, with a time limit per input. Built where the compiler has no libFuzzer.
//
//   <driver> [--seeds FIRST:END] [--minutes M] [--max-len BYTES] [--timeout SECONDS]
//            [--save SEED FILE] [--reduce SEED FILE] [--digests | --record-digests] [FILE...]
//
// --seeds runs seeds FIRST .. END-1 (0:100 by default); with --minutes it stops after M minutes
// (or at END, which "FIRST:" leaves open). A finding (a crash, a failed check, an input running over the time limit) names its
// seed; --save writes that seed's input to a file, which the driver (or a libFuzzer build of the
// target) replays when given the file; --reduce writes the shortest input it finds by dropping
// pieces of the seed's input that still ends with the same first line of findings.
//
// A regression input NAME.bin is stored with NAME.digest, the digest of the calls it decodes to.
// --digests replays the files and fails any whose digest differs from the stored one (or has
// none): the decoder changed, and the input no longer builds the scene it was reduced for.
// --record-digests replays them and writes their digests, for an input stored once its fault is
// mended.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// What runs now, for the handlers: a seed, or a file name.
volatile std::uint64_t current_seed = 0;
const char* volatile current_file = nullptr;

void say(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }

void say_input() {
    if (current_file != nullptr) {
        say("input file ");
        say(current_file);
        say("\n");
        return;
    }
    char digits[24];
    int n = 0;
    std::uint64_t v = current_seed;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    say("input of seed ");
    while (n > 0) (void)!write(STDERR_FILENO, &digits[--n], 1);
    say("\n");
}

void on_crash(int signal) {
    say("fuzz driver: crashed on ");
    say_input();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void on_timeout(int) {
    say("fuzz driver: time limit passed (a hang) on ");
    say_input();
    _exit(3);
}

std::vector<std::uint8_t> input_of_seed(std::uint64_t seed, std::size_t max_len) {
    std::mt19937_64 random(seed);
    std::vector<std::uint8_t> bytes(random() % (max_len + 1));
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

void write_file(const char* path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Runs one input in a child process; its first line on the error stream, empty when it passed.
std::string finding_of(const std::vector<std::uint8_t>& bytes, unsigned timeout) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        dup2(out[1], STDERR_FILENO);
        alarm(timeout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    const std::string first = text.substr(0, text.find('\n'));
    return first.empty() ? "(no message)" : first;
}

// Drops ever smaller pieces of the input while it still gives the same finding.
std::vector<std::uint8_t> reduce(std::vector<std::uint8_t> bytes, unsigned timeout) {
    const std::string finding = finding_of(bytes, timeout);
    if (finding.empty()) {
        std::fprintf(stderr, "the input passes: nothing to reduce\n");
        std::exit(2);
    }
    std::fprintf(stderr, "reducing %zu bytes that give: %s\n", bytes.size(), finding.c_str());
    for (std::size_t piece = bytes.size() / 2; piece >= 1; piece /= 2) {
        for (std::size_t at = 0; at + piece <= bytes.size();) {
            std::vector<std::uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
            shorter.insert(shorter.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + piece), bytes.end());
            if (finding_of(shorter, timeout) == finding) {
                bytes = std::move(shorter);
            } else {
                at += piece;
            }
        }
    }
    std::fprintf(stderr, "reduced to %zu bytes\n", bytes.size());
    return bytes;
}

// Where the digest of a stored input lives: NAME.digest beside NAME.bin.
std::string digest_path(const std::string& input) {
    const std::string bin = ".bin";
    const bool has_bin = input.size() >= bin.size() && input.compare(input.size() - bin.size(), bin.size(), bin) == 0;
    return (has_bin ? input.substr(0, input.size() - bin.size()) : input) + ".digest";
}

// Whether the digest of the calls the input just replayed decoded to is the one stored for it.
bool digest_agrees(const char* input) {
    const std::string path = digest_path(input);
    const unsigned long long got = korvath_fuzz::last_call_digest;
    std::ifstream in(path);
    unsigned long long stored = 0;
    if (!(in >> std::hex >> stored)) {
        std::fprintf(stderr, "%s: no digest stored in %s (--record-digests writes it)\n", input, path.c_str());
        return false;
    }
    if (stored == got) return true;
    std::fprintf(stderr, "%s decodes to other calls than when it was stored (digest %016llx, stored %016llx): it may "
                 "no longer build the scene it was reduced for\n",
                 input, got, stored);
    return false;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: driver [--seeds FIRST:END] [--minutes M] [--max-len BYTES] [--timeout SECONDS]\n"
                 "              [--save SEED FILE] [--reduce SEED FILE] [--digests | --record-digests] [FILE...]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t first = 0;
    std::uint64_t end = 100;
    bool seeds_given = false;
    double minutes = 0.0;
    std::size_t max_len = 4096;
    unsigned timeout = 20;
    std::vector<const char*> files;
    enum class Digests { Ignore, Check, Record } digests = Digests::Ignore;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--seeds" && has_value) {
            // "FIRST:" leaves the end open (for --minutes).
            seeds_given = true;
            end = UINT64_MAX;
            if (std::sscanf(argv[++i], "%lu:%lu", &first, &end) < 1 || end < first) usage();
        } else if (arg == "--minutes" && has_value) {
            minutes = std::atof(argv[++i]);
        } else if (arg == "--max-len" && has_value) {
            max_len = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--timeout" && has_value) {
            timeout = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if ((arg == "--save" || arg == "--reduce") && i + 2 < argc) {
            std::vector<std::uint8_t> bytes = input_of_seed(std::strtoull(argv[i + 1], nullptr, 10), max_len);
            write_file(argv[i + 2], arg == "--save" ? bytes : reduce(std::move(bytes), timeout));
            return 0;
        } else if (arg == "--digests") {
            digests = Digests::Check;
        } else if (arg == "--record-digests") {
            digests = Digests::Record;
        } else if (!arg.empty() && arg[0] == '-') {
            usage();
        } else {
            files.push_back(argv[i]);
        }
    }

    if (minutes > 0.0 && !seeds_given) end = UINT64_MAX;

    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(s, on_crash);
    signal(SIGALRM, on_timeout);
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback([] {
            say("fuzz driver: sanitizer finding on ");
            say_input();
        });
    }

    const auto start = std::chrono::steady_clock::now();
    double longest = 0.0;
    std::uint64_t longest_seed = first;
    std::uint64_t count = 0;
    const auto run = [&](const std::vector<std::uint8_t>& bytes) {
        const auto t0 = std::chrono::steady_clock::now();
        alarm(timeout);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        alarm(0);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (took > longest) {
            longest = took;
            longest_seed = current_seed;
        }
        ++count;
    };

    if (!files.empty()) {
        bool agree = true;
        for (const char* file : files) {
            current_file = file;
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file);
                return 2;
            }
            korvath_fuzz::last_call_digest = 0;
            run(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
            if (digests == Digests::Check) agree = digest_agrees(file) && agree;
            if (digests == Digests::Record) {
                std::ofstream(digest_path(file)) << std::hex << std::setw(16) << std::setfill('0')
                                                 << korvath_fuzz::last_call_digest << '\n';
            }
        }
        if (!agree) return 1;
        std::printf("%lu input file(s) passed\n", static_cast<unsigned long>(count));
        return 0;
    }
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    for (std::uint64_t seed = first; seed < end && (minutes <= 0.0 || elapsed() < minutes * 60.0); ++seed) {
        current_seed = seed;
        run(input_of_seed(seed, max_len));
    }
    std::printf("%lu inputs (seeds %lu..%lu) passed in %.1f s; the longest took %.3f s (seed %lu)\n",
                static_cast<unsigned long>(count), static_cast<unsigned long>(first),
                static_cast<unsigned long>(first + count - 1), elapsed(), longest,
                static_cast<unsigned long>(longest_seed));
    return 0;
}
