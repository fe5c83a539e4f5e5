// Writes the codec corpus (every format and layout the decoders meet, made by the tests'
// corpus code) into a folder, one file per entry: the fuzz targets' seeds.
//   fuzz_seeds DIR

#include <cstdio>
#include <filesystem>
#include <fstream>
#include "engine/codecs/codec_corpus.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    for (const codec_corpus::CorpusFile& f : codec_corpus::decode_corpus()) {
        write(dir / f.name, f.bytes);
    }
    for (const codec_corpus::CorpusFile& f : codec_corpus::hostile_tiffs()) {
        write(dir / ("tiff_" + f.name), f.bytes);
    }
    return 0;
}
