// Each decoder's peak memory against what the memory budget counts for decoding
// (engine::decode_bytes: the file, the decoded image, the decoder's scratch), on every
// layout of the codec corpus made at SIZE x SIZE (default 6000). Each file is decoded in a
// fresh process of this program (`--decode FILE`): its peak resident size less its resident
// size before the file is read is the measured figure.
//   bench_decode_memory [SIZE] [NAME_PREFIX]

#include "engine/codecs/codec_corpus.h"
#include "engine/image_codec.h"
#include "engine/memory_budget.h"

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::uint64_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// The child: prints "estimate measured" in bytes.
int decode_one(const char* path) {
    const std::uint64_t before = peak_resident_bytes();
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(path));  // as the product reads
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const engine::ImageHeader h = engine::read_image_header(bytes);
    const cv::Mat image = engine::decode_image(bytes);
    const std::uint64_t measured = peak_resident_bytes() - before;
    const std::uint64_t estimate = engine::decode_bytes(h, bytes.size());
    std::printf("%llu %llu\n", static_cast<unsigned long long>(estimate),
                static_cast<unsigned long long>(measured));
    return image.empty() ? 1 : 0;
}

double mb(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

void measure(const std::string& self, const codec_corpus::CorpusFile& file) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench-decode-memory-" + file.name);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
    }
    const std::string command = "'" + self + "' --decode '" + path.string() + "' 2>&1";
    FILE* child = popen(command.c_str(), "r");
    unsigned long long estimate = 0, measured = 0;
    const bool read =
        child != nullptr && std::fscanf(child, "%llu %llu", &estimate, &measured) == 2;
    if (child != nullptr) {
        pclose(child);
    }
    std::filesystem::remove(path);
    if (!read) {
        std::printf("| %-32s | %9.1f | decode failed |\n", file.name.c_str(),
                    mb(static_cast<double>(file.bytes.size())));
        return;
    }
    std::printf("| %-32s | %9.1f | %12.1f | %12.1f | %5.2f | %s |\n", file.name.c_str(),
                mb(static_cast<double>(file.bytes.size())), mb(static_cast<double>(estimate)),
                mb(static_cast<double>(measured)),
                static_cast<double>(measured) / static_cast<double>(estimate),
                measured <= estimate ? "within" : "OVER");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--decode") {
        return decode_one(argv[2]);
    }
    const int size = argc > 1 ? std::stoi(argv[1]) : 6000;
    const std::string prefix = argc > 2 ? argv[2] : "";
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("| %-32s | %9s | %12s | %12s | %5s | |\n", "layout", "file MB", "estimate MB",
                "peak MB", "ratio");
    std::printf("|---|---|---|---|---|---|\n");
    for (const std::string& name : codec_corpus::corpus_names()) {
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        for (const codec_corpus::CorpusFile& file :
             codec_corpus::corpus_at(cv::Size(size, size), name)) {
            measure(self, file);
        }
    }
    return 0;
}
