// Copies a file in 256 KiB binary blocks: the I/O floor the converter is
// measured against, built for the same platform as the converter (under
// Wine, the cost of moving the output's bytes there).
//
//   copy_blocks INPUT OUTPUT
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_blocks INPUT OUTPUT\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    std::FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        std::fprintf(stderr, "copy_blocks: cannot open %s\n", in == nullptr ? argv[1] : argv[2]);
        return 1;
    }
    constexpr std::size_t BLOCK = std::size_t{1} << 18;
    const std::unique_ptr<char[]> buffer(new char[BLOCK]);
    bool ok = true;
    for (std::size_t n; ok && (n = std::fread(buffer.get(), 1, BLOCK, in)) > 0;) {
        ok = std::fwrite(buffer.get(), 1, n, out) == n;
    }
    ok = !std::ferror(in) && std::fclose(out) == 0 && ok;
    std::fclose(in);
    if (!ok) {
        std::fprintf(stderr, "copy_blocks: cannot copy %s to %s\n", argv[1], argv[2]);
        return 1;
    }
    return 0;
}
