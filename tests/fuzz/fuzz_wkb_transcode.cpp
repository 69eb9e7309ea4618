// Differential fuzzing of the straight WKB <-> Nerita BLOB conversions of
// GeomFromWKB and AsBinary: the input is read both as WKB and as a Nerita
// BLOB, and every conversion must give the bytes of decoding and encoding
// again through the model (or no result when that gives none), in both of
// its result forms.  A difference aborts.
#include <cstdlib>
#include <cstring>

#include "encodings/nerita_blob.h"
#include "encodings/wkb.h"
#include "fuzz_target.h"

namespace fuzz_wkb_transcode_detail {

// Compares a result with the model's (p, n; null p for none) and frees both.
inline void same_or_abort(const unsigned char *data, int size, unsigned char *want, int want_size) {
    const bool equal = (data == nullptr) == (want == nullptr) &&
                       (!data || (size == want_size && std::memcmp(data, want, size_t(size)) == 0));
    std::free(want);
    if (!equal) std::abort();
}

inline void check_from_wkb(const unsigned char *data, size_t size) {
    unsigned char *want = nullptr;
    int want_size = 0;
    if (nerita::GeomPtr g = nerita::decode_wkb(data, size)) {
        g->srid = 4326;
        nerita::encode_nerita_blob(g.get(), want, want_size);
    }
    unsigned char *got = nullptr;
    int got_size = 0;
    nerita::wkb_to_nerita_blob(data, size, 4326, got, got_size);
    unsigned char *copy = want ? static_cast<unsigned char *>(std::malloc(size_t(want_size))) : nullptr;
    if (copy) std::memcpy(copy, want, size_t(want_size));
    same_or_abort(got, got_size, want, want_size);
    std::free(got);
    nerita::ScratchResult s;
    nerita::wkb_to_nerita_blob(data, size, 4326, s);
    same_or_abort(s.data, s.size, copy, want_size);
    if (s.owned) std::free(s.data);
}

inline void check_to_wkb(const unsigned char *data, size_t size) {
    unsigned char *want = nullptr;
    int want_size = 0;
    if (nerita::GeomPtr g = nerita::decode_nerita_blob(data, size)) nerita::encode_wkb(g.get(), want, want_size);
    unsigned char *got = nullptr;
    int got_size = 0;
    nerita::nerita_blob_to_wkb(data, size, got, got_size);
    unsigned char *copy = want ? static_cast<unsigned char *>(std::malloc(size_t(want_size))) : nullptr;
    if (copy) std::memcpy(copy, want, size_t(want_size));
    same_or_abort(got, got_size, want, want_size);
    std::free(got);
    nerita::ScratchResult s;
    nerita::nerita_blob_to_wkb(data, size, s);
    same_or_abort(s.data, s.size, copy, want_size);
    if (s.owned) std::free(s.data);
}

}  // namespace fuzz_wkb_transcode_detail

FUZZ_TARGET(fuzz_wkb_transcode) {
    fuzz_wkb_transcode_detail::check_from_wkb(data, size);
    fuzz_wkb_transcode_detail::check_to_wkb(data, size);
    return 0;
}
