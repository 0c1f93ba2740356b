// image_seeds -- writes the seed files of fuzz_image_read into a folder:
// a small file of every PNG and JPEG kind of the tests' fixtures, each
// prefixed by each of the target's option bytes (plain, grey, 64-bit).
//   image_seeds FOLDER
#include "image_fixtures.hpp"

#include <cstdio>
#include <string>

using namespace image_fixtures;

namespace {

bool write_seed(const std::string &path, unsigned char option, const bytes &file) {
  FILE *f = std::fopen(path.c_str(), "wb");
  const bool ok = f != nullptr && std::fputc(option, f) != EOF &&
                  std::fwrite(file.data(), 1, file.size(), f) == file.size();
  if (f != nullptr && std::fclose(f) != 0) return false;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_seeds FOLDER\n");
    return 2;
  }
  std::vector<std::pair<std::string, bytes>> seeds;
  unsigned seed = 1;
  for (const png_kind &kind : png_kinds) {
    const bool interlaced = seed % 2 == 0;
    seeds.emplace_back(std::string(kind.name) + ".png",
                       encode_png(make_png(kind, 7, 5, interlaced, seed++)));
  }
  const jpeg_kind jpegs[] = {jpeg_kind::grey, jpeg_kind::colour_420, jpeg_kind::colour_444,
                             jpeg_kind::progressive, jpeg_kind::cmyk_adobe,
                             jpeg_kind::cmyk_plain, jpeg_kind::ycck};
  for (jpeg_kind kind : jpegs)
    seeds.emplace_back("kind" + std::to_string(int(kind)) + ".jpg",
                       encode_jpeg(kind, 17, 9, jpeg_samples(17, 9, jpeg_channels(kind), seed++), 50));
  for (const auto &[name, file] : seeds)
    for (unsigned char option : {0, 1, 2}) {
      std::string path = std::string(argv[1]) + "/" + std::to_string(option) + "-" + name;
      for (char &c : path)
        if (c == ' ' || c == '+') c = '_';
      if (!write_seed(path, option, file)) {
        std::perror(path.c_str());
        return 1;
      }
    }
  return 0;
}
