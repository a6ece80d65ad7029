// Runs a scene file through the C functions and writes one result line per operation: the answer
// the Java test must reproduce exactly through the bridge (ids, truth values, pose bits).
//   scene_runner SCENE RESULTS
//
// Scene lines, '#' starting a comment; W is a world slot, numbers are read as Java reads them:
//   create W gx gy dt | destroy W | body W kind x y a b mass friction restitution
//   pin W a b ax ay bx by | detach W joint | impulse W body ix iy px py | velocity W body vx vy
//   remove W body | damping W body d | release W body mass | step W times | poses W count

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korvath2d/include/korvath2d.h"

namespace {

struct Line {
    std::vector<std::string> words;
    double num(std::size_t i) const { return std::strtod(words.at(i).c_str(), nullptr); }
    std::uint32_t id(std::size_t i) const { return static_cast<std::uint32_t>(std::stol(words.at(i))); }
};

const char* truth(bool value) { return value ? "true" : "false"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: scene_runner SCENE RESULTS\n");
        return 2;
    }
    std::ifstream scene(argv[1]);
    std::FILE* out = std::fopen(argv[2], "w");
    if (!scene || out == nullptr) {
        std::fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    std::map<std::uint32_t, KvWorld*> worlds;
    std::string text;
    while (std::getline(scene, text)) {
        Line line;
        std::istringstream words(text.substr(0, text.find('#')));
        for (std::string word; words >> word;) line.words.push_back(word);
        if (line.words.empty()) continue;
        const std::string& op = line.words[0];
        KvWorld*& w = worlds[line.id(1)];
        if (op == "create") {
            w = kv_create(line.num(2), line.num(3), line.num(4));
            std::fprintf(out, "%s\n", w == nullptr ? "null" : "world");
        } else if (op == "destroy") {
            kv_free(w);
            w = nullptr;
            std::fprintf(out, "-\n");
        } else if (op == "body") {
            std::fprintf(out, "%" PRId32 "\n",
                         kv_body(w, line.id(2), line.num(3), line.num(4), line.num(5), line.num(6), line.num(7),
                                 line.num(8), line.num(9)));
        } else if (op == "pin") {
            std::fprintf(out, "%" PRId32 "\n",
                         kv_pin(w, line.id(2), line.id(3), line.num(4), line.num(5), line.num(6), line.num(7)));
        } else if (op == "detach") {
            std::fprintf(out, "%s\n", truth(kv_detach(w, line.id(2))));
        } else if (op == "impulse") {
            std::fprintf(out, "%s\n",
                         truth(kv_impulse(w, line.id(2), line.num(3), line.num(4), line.num(5), line.num(6))));
        } else if (op == "velocity") {
            std::fprintf(out, "%s\n", truth(kv_velocity(w, line.id(2), line.num(3), line.num(4))));
        } else if (op == "remove") {
            std::fprintf(out, "%s\n", truth(kv_remove(w, line.id(2))));
        } else if (op == "damping") {
            std::fprintf(out, "%s\n", truth(kv_damping(w, line.id(2), line.num(3))));
        } else if (op == "release") {
            std::fprintf(out, "%s\n", truth(kv_release(w, line.id(2), line.num(3))));
        } else if (op == "step") {
            for (std::uint32_t i = 0; i < line.id(2); ++i) kv_step(w);
            std::fprintf(out, "-\n");
        } else if (op == "poses") {
            const double* poses = kv_poses(w);
            for (std::uint32_t i = 0; i < line.id(2); ++i)
                std::fprintf(out, "%s%016" PRIx64, i == 0 ? "" : " ", std::bit_cast<std::uint64_t>(poses[i]));
            std::fprintf(out, "\n");
        } else {
            std::fprintf(stderr, "unknown operation: %s\n", text.c_str());
            return 2;
        }
    }
    for (auto& [slot, world] : worlds) kv_free(world);
    return std::fclose(out) == 0 ? 0 : 2;
}
