// bench_exif -- parsing the EXIF block of a tagged photograph, and telling
// the type of a 1 MiB JPEG that has no EXIF block ("IsJpegBlob" and the
// other predicates do this on every row).
//
// References measured in the same run: for the parse, a record and a value
// block per tag, malloc()ed and filled (the least an owning tag list costs);
// for the type test, memchr() over the same megabyte.
//
// Goal: the parse costs at most 4 times its reference; the type test at most
// 3 times memchr (it is two memchr passes over the bytes).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench.h"
#include "tests/unit/exif_builder.h"

int main() {
    using namespace nerita::bench;
    header();
    bool ok = true;

    Tiff t = sample_tiff(false);
    for (int i = 0; i < 20; i++) t.exif.push_back(rationals(uint16_t(41000 + i), {{i, 3}, {1, 7}}));
    const Bytes photo = jpeg_with(t);
    TagList probe = parse(photo);
    const int tags = orbeGetExifTagsCount(probe.get());
    const size_t start = tiff_start(photo);
    const size_t segment = photo.size() - start;

    const double parse_s =
        seconds_per_call([&] { orbeExifTagsFree(orbeGetExifTags(photo.data(), int(photo.size()))); });
    const double copy_s = seconds_per_call([&] {
        std::vector<void *> blocks(2 * static_cast<size_t>(tags));
        for (size_t i = 0; i < blocks.size(); i++) {
            const size_t bytes = i % 2 ? 16 : sizeof(orbeExifTag);
            blocks[i] = std::malloc(bytes);
            std::memcpy(blocks[i], photo.data() + start, std::min(bytes, segment));
        }
        for (void *b : blocks) std::free(b);
    });
    ok &= report("parse EXIF, 44 tags, MM", parse_s, "2 malloc+copy per tag", copy_s, 4.0);

    Bytes big(1 << 20, 0x55);
    big[0] = 0xFF, big[1] = 0xD8, big[2] = 0xFF, big[3] = 0xE0;
    big[big.size() - 2] = 0xFF, big[big.size() - 1] = 0xD9;
    volatile int sink = 0;
    const double guess_s = seconds_per_call([&] { sink = sink + orbeGuessBlobType(big.data(), int(big.size())); });
    const double memchr_s =
        seconds_per_call([&] { sink = sink + (std::memchr(big.data(), 0xE1, big.size()) != nullptr); });
    ok &= report("blob type of a 1 MiB JPEG without EXIF", guess_s, "memchr over 1 MiB", memchr_s, 3.0);
    return ok ? 0 : 1;
}
