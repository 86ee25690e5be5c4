// Runs a fuzz target over every file of the directories given, as an
// ordinary test: the seed inputs and every input that ever failed. Each
// directory named must exist and hold at least one input: a folder renamed
// or emptied would otherwise leave its inputs unreplayed without a word.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY...\n", argv[0]);
        return 2;
    }
    size_t inputs = 0;
    bool complete = true;
    for (int i = 1; i < argc; i++) {
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator entry(argv[i], error), end; !error && entry != end;
             entry.increment(error)) {
            if (entry->is_regular_file()) {
                files.push_back(entry->path());
            }
        }
        if (error) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.message().c_str());
            complete = false;
            continue;
        }
        if (files.empty()) {
            std::fprintf(stderr, "%s: no inputs\n", argv[i]);
            complete = false;
            continue;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "%s: cannot read\n", file.c_str());
                complete = false;
                continue;
            }
            std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
            std::fflush(stdout);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            inputs++;
        }
    }
    std::printf("%zu inputs\n", inputs);
    return complete ? 0 : 1;
}
