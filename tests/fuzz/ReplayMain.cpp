// Replays a fuzz target's seed corpus without libFuzzer: every file of the folder given on
// the command line goes through LLVMFuzzerTestOneInput once. A crash or a sanitizer report
// fails the test; an empty or missing folder fails too, so a lost corpus does not pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    int replayed = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(argv[1], error)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++replayed;
    }
    if (error || replayed == 0) {
        std::fprintf(stderr, "no seeds read from %s\n", argv[1]);
        return 1;
    }
    std::printf("%d seeds replayed\n", replayed);
    return 0;
}
