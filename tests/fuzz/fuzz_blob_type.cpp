// Fuzzes the BLOB type guesser, on the whole input and on every prefix of
// the first bytes (the signatures are short, so short lengths matter).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "nerita.h"

FUZZ_TARGET(fuzz_blob_type) {
    // A copy of exactly the input's length, so reading past the end is seen.
    std::vector<unsigned char> copy(data, data + size);
    orbeGuessBlobType(copy.empty() ? nullptr : copy.data(), int(size));
    for (size_t n = 0; n < size && n < 16; n++) {
        unsigned char *prefix = static_cast<unsigned char *>(std::malloc(n ? n : 1));
        if (n) std::memcpy(prefix, data, n);
        orbeGuessBlobType(prefix, int(n));
        std::free(prefix);
    }
    return 0;
}
